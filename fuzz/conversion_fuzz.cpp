// The integer conversion, the key lookup and the item construction on
// arbitrary bytes: they return or raise conversion_error, nothing else, and
// agree with the reference readings of their rules.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "jobs/eclitem.h"

namespace {

using kobl::fuzz::require;

// The choice is selector % keys.size(), so adding or reordering entries changes what a saved input
// tests. "e=" also ends "name=", "vid_file=" and "progressive=", so a lookup for it can hit inside
// a longer key.
constexpr std::array<const char*, 18> keys = {"vbr_brate_min=",
                                              "vbr_brate_avg=",
                                              "vbr_brate_max=",
                                              "gop_m=",
                                              "gop_nm=",
                                              "atio=",
                                              "progressive=",
                                              "alternate_scan=",
                                              "top_first=",
                                              "vid_file1=",
                                              "vid_file=",
                                              "name=",
                                              "encode_last=",
                                              "=",
                                              "\n",
                                              "[",
                                              "e=",
                                              "trim"};

// Turns conversion_error into none so that the result compares directly with the reference's
// optional. Another exception type is not caught and ends the run as a finding.
std::optional<std::int32_t> converted(const std::string& text) {
  try {
    return kobl::str_to_int(text);
  } catch (const kobl::conversion_error& error) {
    // The message names the value; a NUL would cut the C string short.
    if (text.find('\0') == std::string::npos)
      require(std::string(error.what()).find(text) != std::string::npos,
              "conversion error message names the value");
    return std::nullopt;
  }
}

void check_conversion(const std::string& text) {
  require(converted(text) == kobl::fuzz::reference_str_to_int(text),
          "str_to_int agrees with the reference");
}

// A key from the table, or (high bit set) up to seven bytes of the text.
std::string pick_key(std::uint8_t selector, std::string& text) {
  // Selector 0x14 is 20, and 20 % 18 picks entry 2, "vbr_brate_max=".
  if (selector < 0x80) return keys[selector % keys.size()];
  // 0x80 gives an empty key; 0x83 on "abcdef" gives the key "abc" and leaves "def".
  const std::size_t length = std::min<std::size_t>(selector & 7, text.size());
  std::string key = text.substr(0, length);
  // Left in place, the key would be found at offset 0 every time. The caller must go on with the
  // shortened text.
  text.erase(0, length);
  return key;
}

void check_key_text(const std::string& key, const std::string& text) {
  const std::string value = kobl::key_text(key, text);
  // With a window of 400 the line feed may be the 401st character, so a value of exactly 400
  // characters still counts, while a longer one reads as empty.
  const auto expected = kobl::fuzz::reference_key_value(key, text, 400);
  require(value.size() <= 400, "key_text value within 400 characters");
  // key_text returns an empty string for an absent key too, so none is folded into that before
  // comparing.
  require(value == expected.value_or(std::string()), "key_text agrees with the reference");
  if (!value.empty())
    require(text.compare(text.find(key) + key.size(), value.size(), value) == 0,
            "key_text value stands right after the key");
}

// Three cases are told apart: an absent key gives -1, a readable value its number, and a present
// but bad value must raise. An empty value, or one too long for the window of 100, is bad as well.
void check_key_int(const std::string& key, const std::string& text) {
  const auto value = kobl::fuzz::reference_key_value(key, text, 100);
  std::optional<std::int32_t> got;
  try {
    got = kobl::key_int(key, text);
  } catch (const kobl::conversion_error&) {
    require(value && !kobl::fuzz::reference_str_to_int(*value),
            "key_int raises only on a bad value");
    return;
  }
  // A bad value makes this none, which a returned number cannot equal, so a missing exception is
  // caught here.
  const auto expected = value ? kobl::fuzz::reference_str_to_int(*value) : std::int32_t{-1};
  require(got == expected, "key_int agrees with the reference");
}

// `find` must not be empty; the caller skips that case. With "b=" and "a=b=b=" the result is
// "a=<>b=".
void check_replace_first(const std::string& find, const std::string& text) {
  const std::string result = kobl::replace_first(find, "<>", text);
  const std::size_t found = text.find(find);
  const std::string expected =
      found == std::string::npos ? text
                                 : text.substr(0, found) + "<>" + text.substr(found + find.size());
  require(result == expected, "replace_first replaces the first occurrence only");
}

// A built item reads its texts by the same lookup; a bad number passes out as
// conversion_error.
void check_item(const std::string& text) {
  try {
    const kobl::eclitem item(text);
    require(item.name == kobl::key_text("name=", text), "item name is the name= value");
    // The subtraction is done in 64 bits because gop_m may be INT32_MIN, which wraps to INT32_MAX.
    // An absent gop_m reads as -1 and gives -2.
    require(item.bframes == kobl::fuzz::wrap32(std::int64_t{kobl::key_int("gop_m=", text)} - 1),
            "bframes is gop_m - 1");
    require(item.keyint != 0, "keyint is never 0");
  } catch (const kobl::conversion_error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  // The conversion sees the whole input, the empty one included; the remaining checks need byte 0
  // as the key selector.
  check_conversion(input);
  if (size == 0) return 0;
  std::string text = input.substr(1);
  const std::string key = pick_key(data[0], text);
  check_key_text(key, text);
  check_key_int(key, text);
  if (!key.empty()) check_replace_first(key, text);
  check_item(text);
  return 0;
}
