// System errors on Windows: GetLastError and the system's text for it.

#include <string>

#include "platform/status.h"
#include "platform/win32.h"

namespace kobl::platform {

namespace win32 {

std::string error_text(DWORD code) {
  char* buffer = nullptr;
  const DWORD flags =
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  // With ALLOCATE_BUFFER the system stores the address of its own block in `buffer`, hence the
  // cast; LocalFree releases it once the text is copied.
  const DWORD length =
      ::FormatMessageA(flags, nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text = length > 0 ? std::string(buffer, length) : std::string();
  ::LocalFree(buffer);
  // System texts usually end in a line break, which would split a message they are put into.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  // Without a text, code 70000 reads "system error 70000".
  return text.empty() ? "system error " + std::to_string(code) : text;
}

}  // namespace win32

Status Status::last_error() { return win32::failure(::GetLastError()); }

}  // namespace kobl::platform
