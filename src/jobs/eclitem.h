#pragma once
// One encoding item of an ECL file and the key lookup that reads every text
// format of the program.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace kobl {

// Raised when a text does not convert to an integer; the message names the
// offending value, e.g. '12 ' is not a valid integer value.
class conversion_error : public std::runtime_error {
 public:
  explicit conversion_error(const std::string& value);
};

// Converts the whole text to a signed 32-bit integer: leading blanks, then a
// decimal number with an optional sign, or (no sign) one of the prefixes
// $ x X 0x 0X and at most eight hexadecimal digits; nothing may follow.
std::int32_t str_to_int(const std::string& text);

// The value after the first occurrence of `key` in `text`, up to the next
// line feed within 100 characters; -1 when the key is absent.
std::int32_t key_int(const std::string& key, const std::string& text);

// How many characters a text value may have: key_text looks this far for the
// line feed that ends the value.
inline constexpr std::size_t key_text_window = 400;

// As key_int, within 400 characters, as text; empty when the key is absent.
std::string key_text(const std::string& key, const std::string& text);

// `text` with its first occurrence of `find` replaced by `replacement`.
std::string replace_first(const std::string& find, const std::string& replacement,
                          const std::string& text);

class eclitem {
 public:
  eclitem() = default;
  // Reads every field from the text of one item section; throws
  // conversion_error on a malformed number.
  explicit eclitem(const std::string& item_text);

  std::int32_t frame_count() const { return encode_last; }
  std::string output_path() const { return vid_file; }

  std::int32_t brate_min = 0;
  std::int32_t brate_avg = 0;
  std::int32_t brate_max = 0;
  bool progressive = false;
  bool alternate_scan = false;
  std::int32_t bframes = 0;
  std::int32_t keyint = 0;
  std::int32_t top_first = 0;
  std::int32_t encode_last = 0;
  std::int32_t widescreen = 0;
  std::string name;
  std::string vid_file;
};

}  // namespace kobl
