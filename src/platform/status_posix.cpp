// System errors on Linux: errno and its text.

#include <cerrno>
#include <system_error>

#include "platform/status.h"

namespace kobl::platform {

Status Status::last_error() {
  const int code = errno;
  return failure(code, std::generic_category().message(code));
}

}  // namespace kobl::platform
