#include "encode/end_text.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace kobl {

namespace {

struct KnownStatus {
  std::uint32_t status;
  const char* meaning;
};

// The crashes that an encoder or a broken installation of it gives.
constexpr KnownStatus known_statuses[] = {
    {0xC0000005, "access violation"},
    {0xC000001D, "illegal instruction"},
    {0xC0000094, "integer division by zero"},
    {0xC00000FD, "stack overflow"},
    {0xC000013A, "interrupted"},
    {0xC0000135, "a DLL was not found"},
    {0xC0000139, "an entry point was not found in a DLL"},
    {0xC0000142, "a DLL could not be initialised"},
    {0xC0000409, "stack buffer overrun"},
};

// Windows exit codes from 0xC0000000 up are error statuses, not counts;
// -1 stays a plain code (a wait that could not tell).
bool is_error_status(int code) {
  return code != -1 && static_cast<std::uint32_t>(code) >= 0xC0000000u;
}

std::string status_text(std::uint32_t status) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(status));
  std::string text = std::string("ended with status ") + hex;
  for (const KnownStatus& known : known_statuses)
    if (known.status == status) text += std::string(" (") + known.meaning + ")";
  return text;
}

}  // namespace

std::string end_text(const platform::ProcessEnd& end) {
  if (!end.exited) return "was stopped by signal " + std::to_string(end.signal);
  if (is_error_status(end.code)) return status_text(static_cast<std::uint32_t>(end.code));
  return "ended with exit code " + std::to_string(end.code);
}

}  // namespace kobl
