#pragma once
// Named pipes: a decoder writes frames into one that an encoder reads as its
// source file, so that neither needs anything but a path.

#include <string>

#include "platform/status.h"

namespace kobl::platform {

// Whether this system has named pipes that a program can open by path
// (Linux: yes; Windows: no, its pipes are no files).
bool named_pipes_supported();

// Makes a named pipe at `path`, replacing a pipe left there; fails on any
// other kind of file, which stays.
Status make_named_pipe(const std::string& path);

// Opens the pipe at both ends for a moment and closes it: a reader or a
// writer that waits in its open goes on, and then sees the other end gone
// (end of file, or a broken pipe), so a process whose partner has ended
// cannot wait for it for ever. Harmless when nobody waits.
void release_named_pipe(const std::string& path);

}  // namespace kobl::platform
