#pragma once
// The one place that talks to the operating system, one header a concern:
// each has its *_posix.cpp for Linux and *_win32.cpp for Windows, and CMake
// picks one set. This header brings them all.

#include "platform/console.h"
#include "platform/editable.h"
#include "platform/file_writer.h"
#include "platform/files.h"
#include "platform/mapped_file.h"
#include "platform/named_pipe.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/program.h"
#include "platform/status.h"
#include "platform/temporary_name.h"
