/*
 * Validates UTF-8 by rebuilding each code point from its bytes, and runs jq through a shell pipe,
 * folding its failure into the returned text.
 */
#include "support/json_check.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "support/settings_home.h"

namespace kobl::test {

namespace {

// The count of continuation bytes after `lead`, by its high bits; -1 for a
// byte that begins no sequence (a continuation byte, or 11111xxx).
int continuation_count(unsigned char lead) {
  if (lead < 0x80) return 0;
  if ((lead & 0xE0) == 0xC0) return 1;
  if ((lead & 0xF0) == 0xE0) return 2;
  if ((lead & 0xF8) == 0xF0) return 3;
  return -1;
}

}  // namespace

bool strict_utf8(std::string_view bytes) {
  constexpr std::uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const int more = continuation_count(lead);
    // At least `more` bytes must follow the lead: a two-byte lead at the last index gives i + 1 ==
    // size and is refused as cut short.
    if (more < 0 || i + static_cast<std::size_t>(more) >= bytes.size()) return false;
    // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for 1, 2 or 3 continuation bytes.
    // So C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
    std::uint32_t code = more == 0 ? lead : lead & (0x3F >> more);
    for (int k = 1; k <= more; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms show only in the finished value: C0 80 decodes to 0, below the 0x80 that two
    // bytes must reach.
    if (code < smallest[more] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += static_cast<std::size_t>(more) + 1;
  }
  return true;
}

bool jq_available() { return !on_windows && std::system("command -v jq >/dev/null") == 0; }

std::string jq(const std::string& filter, const std::string& path, bool raw) {
  const std::string command =
      std::string("jq ") + (raw ? "-r" : "-c") + " '" + filter + "' '" + path + "' 2>&1";
  std::string text;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "FAILED";
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    text.append(buffer, got);
  return ::pclose(pipe) == 0 ? text : "FAILED " + text;
}

}  // namespace kobl::test
