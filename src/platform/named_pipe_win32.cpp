// Windows pipes live in their own namespace, not in a folder that an encoder
// could open as its source: chunks that need one are not cut there.

#include "platform/named_pipe.h"

namespace kobl::platform {

bool named_pipes_supported() { return false; }

Status make_named_pipe(const std::string& /*path*/) {
  return Status::failure(1, "this system has no named pipes in its folders");
}

void release_named_pipe(const std::string& /*path*/) {}

}  // namespace kobl::platform
