#include "jobs/eclitem.h"

#include <cstddef>
#include <optional>

namespace kobl {

namespace {

constexpr std::size_t int_window = 100;
constexpr std::int64_t int32_span = std::int64_t{1} << 32;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Wraps to 32 bits on purpose: two's complement, as the values are stored.
std::int32_t wrap32(std::int64_t value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

// One or more decimal digits up to the end; the magnitude is capped just
// above the 32-bit range so that long inputs cannot overflow.
std::optional<std::int64_t> decimal_magnitude(const std::string& text, std::size_t pos) {
  if (pos == text.size()) return std::nullopt;
  std::int64_t magnitude = 0;
  for (; pos < text.size(); ++pos) {
    if (!is_digit(text[pos])) return std::nullopt;
    magnitude = magnitude * 10 + (text[pos] - '0');
    if (magnitude > int32_span) magnitude = int32_span;
  }
  return magnitude;
}

// One to eight hexadecimal digits up to the end, taken as a bit pattern.
std::optional<std::int32_t> hex_pattern(const std::string& text, std::size_t pos) {
  const std::size_t digits = text.size() - pos;
  if (digits == 0 || digits > 8) return std::nullopt;
  std::uint32_t pattern = 0;
  for (; pos < text.size(); ++pos) {
    const int digit = hex_value(text[pos]);
    if (digit < 0) return std::nullopt;
    pattern = (pattern << 4) | static_cast<std::uint32_t>(digit);
  }
  return static_cast<std::int32_t>(pattern);
}

// Length of a hexadecimal prefix at `pos`, 0 when there is none.
std::size_t hex_prefix_length(const std::string& text, std::size_t pos) {
  const char first = text[pos];
  if (first == '$' || first == 'x' || first == 'X') return 1;
  const bool zero_x = first == '0' && pos + 1 < text.size();
  return zero_x && (text[pos + 1] == 'x' || text[pos + 1] == 'X') ? 2 : 0;
}

std::optional<std::int32_t> parse_int(const std::string& text) {
  std::size_t pos = text.find_first_not_of(' ');
  if (pos == std::string::npos) return std::nullopt;
  if (const std::size_t prefix = hex_prefix_length(text, pos); prefix > 0)
    return hex_pattern(text, pos + prefix);
  const bool negative = text[pos] == '-';
  if (negative || text[pos] == '+') ++pos;
  const auto magnitude = decimal_magnitude(text, pos);
  if (!magnitude) return std::nullopt;
  const std::int64_t value = negative ? -*magnitude : *magnitude;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// The value after the first occurrence of `key`: up to the first LF among
// the `window` + 1 characters after it. A value cut off by the end of the
// text runs to that end; a full window without a LF gives no value.
std::optional<std::string> key_value(const std::string& key, const std::string& text,
                                     std::size_t window) {
  const std::size_t found = text.find(key);
  if (found == std::string::npos) return std::nullopt;
  const std::size_t start = found + key.size();
  const std::string examined = text.substr(start, window + 1);
  const std::size_t lf = examined.find('\n');
  if (lf != std::string::npos) return examined.substr(0, lf);
  return examined.size() <= window ? examined : std::string();
}

}  // namespace

conversion_error::conversion_error(const std::string& value)
    : std::runtime_error("'" + value + "' is not a valid integer value") {}

std::int32_t str_to_int(const std::string& text) {
  const auto value = parse_int(text);
  if (!value) throw conversion_error(text);
  return *value;
}

std::int32_t key_int(const std::string& key, const std::string& text) {
  const auto value = key_value(key, text, int_window);
  return value ? str_to_int(*value) : -1;
}

std::string key_text(const std::string& key, const std::string& text) {
  return key_value(key, text, key_text_window).value_or(std::string());
}

std::string replace_first(const std::string& find, const std::string& replacement,
                          const std::string& text) {
  const std::size_t found = text.find(find);
  if (found == std::string::npos) return text;
  std::string result = text;
  return result.replace(found, find.size(), replacement);
}

// The lookups run in this fixed order: it decides which malformed value
// raises the error when several are bad.
eclitem::eclitem(const std::string& item_text)
    : brate_min(key_int("vbr_brate_min=", item_text)),
      brate_avg(key_int("vbr_brate_avg=", item_text)),
      brate_max(key_int("vbr_brate_max=", item_text)) {
  const std::int32_t gop_m = key_int("gop_m=", item_text);
  bframes = wrap32(std::int64_t{gop_m} - 1);
  const std::int32_t gop_length = wrap32(std::int64_t{gop_m} * key_int("gop_nm=", item_text));
  keyint = gop_length == 0 ? 15 : gop_length;
  widescreen = wrap32(std::int64_t{key_int("atio=", item_text)} - 2);
  progressive = key_int("progressive=", item_text) != 0;
  alternate_scan = key_int("alternate_scan=", item_text) != 0;
  top_first = key_int("top_first=", item_text);
  vid_file = key_text("vid_file1=", item_text);
  if (vid_file.empty()) vid_file = key_text("vid_file=", item_text);
  name = key_text("name=", item_text);
  encode_last = key_int("encode_last=", item_text);
}

}  // namespace kobl
