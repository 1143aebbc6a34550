// Standard streams on a Linux terminal.

#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/console.h"

namespace kobl::platform {

bool is_terminal(int stream) { return ::isatty(stream) == 1; }

bool prepare_escape_sequences(int /*stream*/) { return true; }

int terminal_columns(int stream) {
  winsize size{};
  if (::ioctl(stream, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

// A terminal here reads bytes in the locale's encoding: nothing to convert.
void write_console_text(int, TextEncoding) {}

}  // namespace kobl::platform
