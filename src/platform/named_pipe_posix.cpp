// Named pipes on Linux: FIFOs.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/named_pipe.h"

namespace kobl::platform {

bool named_pipes_supported() { return true; }

Status make_named_pipe(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) {
    if (!S_ISFIFO(info.st_mode))
      return Status::failure(EEXIST, "a file of that name is in the way");
    if (::unlink(path.c_str()) != 0) return Status::last_error();
  }
  if (::mkfifo(path.c_str(), 0600) != 0) return Status::last_error();
  return {};
}

// O_RDWR on a FIFO never waits on Linux, and counts as both a reader and a
// writer to whoever waits at the other end.
void release_named_pipe(const std::string& path) {
  const int handle = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (handle >= 0) ::close(handle);
}

}  // namespace kobl::platform
