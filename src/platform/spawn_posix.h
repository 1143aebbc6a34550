#pragma once
// The spawn step of process_posix.cpp. Only platform code includes this.

#include <sys/types.h>

#include <string>

#include "platform/process.h"

namespace kobl::platform {

struct SpawnResult {
  pid_t pid = 0;
  int error = 0;  // errno of a failed start
};

// Starts `module` with `argv`; with capture_output, `output` receives the
// reading end of the pipe that holds its standard output and error.
SpawnResult spawn_process(const std::string& module, char* const argv[],
                          const StartOptions& options, int& output);

}  // namespace kobl::platform
