// The trim adjustment on arbitrary script bytes and B-frame counts, on a real
// file: the fix changes only the end frame of the first trim line (or
// nothing), the restore puts back the input in its plain form, and a
// conversion error leaves the file byte for byte as it was.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "encode/avs_trim.h"
#include "fuzz_support.h"

namespace {

namespace fs = std::filesystem;
using kobl::fuzz::require;

constexpr std::size_t max_line_length = 399;

// A folder of this process's own, removed when the process ends normally.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::random_device random;
    do {
      path_ = fs::temp_directory_path() / ("kobl-fuzz-" + std::to_string(random()));
    } while (!fs::create_directory(path_));
  }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  std::string script() const { return (path_ / "clip.avs").string(); }

 private:
  fs::path path_;
};

void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What one adjustment should do: nothing, raise, or give this content.
struct Outcome {
  enum Kind { unchanged, conversion_error, changed } kind = unchanged;
  std::string content;
};

Outcome no_change() { return {Outcome::unchanged, {}}; }
Outcome no_number() { return {Outcome::conversion_error, {}}; }

// The end frame sits between the line's first "," and its first ")".
Outcome adjusted_line(const std::string& content, std::size_t begin, std::size_t length,
                      std::int64_t delta) {
  const std::string line = content.substr(begin, length);
  const std::size_t comma = line.find(',');
  const std::size_t paren = line.find(')');
  // With no "," the text would start at "trim", never a number.
  if (comma == std::string::npos || paren == std::string::npos || paren < comma) return no_number();
  const std::string old_text = line.substr(comma + 1, paren - comma - 1);
  const auto old_value = kobl::fuzz::reference_str_to_int(old_text);
  if (!old_value) return no_number();
  const std::string new_text = std::to_string(kobl::fuzz::wrap32(*old_value + delta));
  if (new_text == old_text) return no_change();
  // A line that would grow past the limit is left alone.
  if (length - old_text.size() + new_text.size() > max_line_length) return no_change();
  std::string result = content;
  result.replace(begin + comma + 1, old_text.size(), new_text);
  return {Outcome::changed, result};
}

// Lines end at LF, a CR before the LF belongs to the line end; the first line
// beginning with "trim" is the one, unless a line over 399 comes first.
Outcome expected_adjustment(const std::string& content, std::int64_t delta) {
  std::size_t begin = 0;
  while (begin < content.size()) {
    std::size_t end = begin;
    while (end < content.size() && content[end] != '\n') ++end;
    std::size_t length = end - begin;
    if (end < content.size() && length > 0 && content[end - 1] == '\r') --length;
    if (length > max_line_length) return no_change();
    if (length >= 4 && content.substr(begin, 4) == "trim")
      return adjusted_line(content, begin, length, delta);
    begin = end + 1;
  }
  return no_change();
}

// Runs one adjustment and checks the file against the expectation; returns
// the file's content afterwards.
std::string adjust_and_check(bool fix, const kobl::eclitem& item, const std::string& before) {
  const std::int64_t delta = fix ? item.bframes : -std::int64_t{item.bframes};
  const Outcome expected = expected_adjustment(before, delta);
  bool raised = false;
  bool changed = false;
  try {
    if (fix)
      changed = kobl::fix_avs_trim(item);
    else
      kobl::restore_avs_trim(item);
  } catch (const kobl::conversion_error&) {
    raised = true;
  }
  if (fix) require(changed == (expected.kind == Outcome::changed), "the fix tells when it changed");
  const std::string after = read_bytes(item.name);
  require(raised == (expected.kind == Outcome::conversion_error),
          "conversion error exactly when the end frame is no number");
  if (expected.kind == Outcome::changed)
    require(after == expected.content, "only the end frame changed");
  else
    require(after == before, "file byte for byte unchanged");
  return after;
}

// The B-frame count: a small one from the first byte, or (high bit set) any
// 32-bit value from the next four.
std::int32_t take_bframes(std::string& input) {
  const auto selector = static_cast<std::uint8_t>(input[0]);
  if (selector < 0x80 || input.size() < 5) {
    input.erase(0, 1);
    return selector % 16 - 3;
  }
  std::uint32_t bits = 0;
  std::memcpy(&bits, input.data() + 1, sizeof bits);
  input.erase(0, 5);
  return static_cast<std::int32_t>(bits);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ScratchFolder folder;
  if (size == 0) return 0;
  std::string script(reinterpret_cast<const char*>(data), size);
  kobl::eclitem item;
  item.bframes = take_bframes(script);
  item.name = folder.script();
  write_bytes(item.name, script);
  const Outcome fixed = expected_adjustment(script, item.bframes);
  const std::string after_fix = adjust_and_check(true, item, script);
  const std::string after_restore = adjust_and_check(false, item, after_fix);
  // The run puts back only what the fix changed.
  if (fixed.kind != Outcome::changed) return 0;
  // Round trip: the input again, its end frame in plain form.
  const Outcome plain = expected_adjustment(script, 0);
  const std::string& original = plain.kind == Outcome::changed ? plain.content : script;
  require(after_restore == original, "fix then restore gives back the input");
  return 0;
}
