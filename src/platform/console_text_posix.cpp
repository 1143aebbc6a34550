#include "platform/platform.h"

namespace kobl::platform {

// A terminal here reads bytes in the locale's encoding: nothing to convert.
void write_console_text(int, TextEncoding) {}

}  // namespace kobl::platform
