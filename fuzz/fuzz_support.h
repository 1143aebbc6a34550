#pragma once
// Shared by the fuzz targets: a check that stops the run, and plain
// reference readings of the conversion and lookup rules, written
// independently of the code under test so that the targets can compare.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace kobl::fuzz {

// A failed check is a finding: print it and abort, so libFuzzer saves the input.
inline void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

inline std::int32_t wrap32(std::int64_t value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

inline bool all_of_class(const std::string& text, bool (*in_class)(char)) {
  for (char c : text)
    if (!in_class(c)) return false;
  return !text.empty();
}

inline bool decimal_digit(char c) { return c >= '0' && c <= '9'; }
inline bool hex_digit(char c) {
  return decimal_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Blanks, then a signed decimal in the 32-bit range, or (no sign) $ x X 0x 0X
// and 1..8 hex digits taken as a bit pattern; nothing after the number.
inline std::optional<std::int32_t> reference_str_to_int(const std::string& text) {
  std::size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  const std::string rest = text.substr(start);
  std::size_t prefix = 0;
  if (rest.rfind("0x", 0) == 0 || rest.rfind("0X", 0) == 0)
    prefix = 2;
  else if (!rest.empty() && (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X'))
    prefix = 1;
  if (prefix > 0) {
    const std::string digits = rest.substr(prefix);
    if (digits.size() > 8 || !all_of_class(digits, hex_digit)) return std::nullopt;
    return wrap32(static_cast<std::int64_t>(std::strtoul(digits.c_str(), nullptr, 16)));
  }
  const std::size_t sign = !rest.empty() && (rest[0] == '+' || rest[0] == '-') ? 1 : 0;
  if (!all_of_class(rest.substr(sign), decimal_digit)) return std::nullopt;
  errno = 0;
  const long long value = std::strtoll(rest.c_str(), nullptr, 10);
  if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// The value after the first occurrence of `key`: the characters before the
// first LF among the `window` + 1 after the key; none when those hold no LF.
// A value cut off by the end of the text runs to that end.
inline std::optional<std::string> reference_key_value(const std::string& key,
                                                      const std::string& text, std::size_t window) {
  const std::size_t found = text.find(key);
  if (found == std::string::npos) return std::nullopt;
  std::string value;
  for (std::size_t k = 0; k <= window; ++k) {
    const std::size_t pos = found + key.size() + k;
    if (pos == text.size() || text[pos] == '\n') return value;
    value += text[pos];
  }
  return std::string();
}

}  // namespace kobl::fuzz
