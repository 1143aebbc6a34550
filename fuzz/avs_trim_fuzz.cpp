// The trim adjustment on arbitrary script bytes and B-frame counts, on a real
// file: the fix changes only the end frame of the first trim line (or
// nothing, for end frames of 0 or less), the restore puts back the input
// byte for byte, and a conversion error leaves the file as it was.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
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

// What one adjustment should do: nothing, raise, or give this content; a
// widening also tells the end frame's original text and its new value.
struct Outcome {
  enum Kind { unchanged, conversion_error, changed } kind = unchanged;
  std::string content;
  kobl::TrimWidening widening;
};

Outcome no_change() { return {Outcome::unchanged, {}, {}}; }
Outcome no_number() { return {Outcome::conversion_error, {}, {}}; }

// The trim line: where it starts and its length, unless none is found.
struct TrimLine {
  std::size_t begin = 0;
  std::size_t length = 0;
};

// Lines end at LF, a CR before the LF belongs to the line end; the first line
// beginning with "trim" is the one, unless a line over 399 comes first.
std::optional<TrimLine> trim_line(const std::string& content) {
  std::size_t begin = 0;
  while (begin < content.size()) {
    std::size_t end = begin;
    while (end < content.size() && content[end] != '\n') ++end;
    std::size_t length = end - begin;
    if (end < content.size() && length > 0 && content[end - 1] == '\r') --length;
    if (length > max_line_length) return std::nullopt;
    if (length >= 4 && content.substr(begin, 4) == "trim") return TrimLine{begin, length};
    begin = end + 1;
  }
  return std::nullopt;
}

// The end frame sits between the line's first "," and its first ")".
struct EndFrame {
  std::size_t at = 0;  // in the content
  std::string text;
  std::int32_t value = 0;
};

std::optional<EndFrame> end_frame(const std::string& content, const TrimLine& trim) {
  const std::string line = content.substr(trim.begin, trim.length);
  const std::size_t comma = line.find(',');
  const std::size_t paren = line.find(')');
  // With no "," the text would start at "trim", never a number.
  if (comma == std::string::npos || paren == std::string::npos || paren < comma)
    return std::nullopt;
  const std::string text = line.substr(comma + 1, paren - comma - 1);
  const auto value = kobl::fuzz::reference_str_to_int(text);
  if (!value) return std::nullopt;
  return EndFrame{trim.begin + comma + 1, text, *value};
}

// The content with the end frame's text replaced, unless the line would
// grow past the limit.
Outcome replaced(const std::string& content, const TrimLine& trim, const EndFrame& end,
                 const std::string& new_text) {
  if (trim.length - end.text.size() + new_text.size() > max_line_length) return no_change();
  std::string result = content;
  result.replace(end.at, end.text.size(), new_text);
  return {Outcome::changed, result, {}};
}

// End frames of 0 or less (the clip's end, a frame count), and widenings
// that would give one, are left alone.
Outcome expected_fix(const std::string& content, std::int32_t bframes) {
  if (content.find('\0') != std::string::npos) return no_change();  // no text: no script
  const auto trim = trim_line(content);
  if (!trim) return no_change();
  const auto end = end_frame(content, *trim);
  if (!end) return no_number();
  const std::int32_t widened = kobl::fuzz::wrap32(std::int64_t{end->value} + bframes);
  if (end->value <= 0 || widened <= 0 || widened == end->value) return no_change();
  Outcome outcome = replaced(content, *trim, *end, std::to_string(widened));
  outcome.widening = {end->text, widened};
  return outcome;
}

// Lowered by the B-frames; the original text goes back when it reads as the
// lowered value, else the plain decimal form.
Outcome expected_restore(const std::string& content, std::int32_t bframes,
                         const std::string& original_text) {
  if (content.find('\0') != std::string::npos) return no_change();
  const auto trim = trim_line(content);
  if (!trim) return no_change();
  const auto end = end_frame(content, *trim);
  if (!end) return no_number();
  const std::int32_t value = kobl::fuzz::wrap32(std::int64_t{end->value} - bframes);
  if (value == end->value) return no_change();
  const bool original = kobl::fuzz::reference_str_to_int(original_text) == value;
  return replaced(content, *trim, *end, original ? original_text : std::to_string(value));
}

// Checks the file after one adjustment against the expectation; returns its
// content.
std::string check_file(const std::string& path, const std::string& before, const Outcome& expected,
                       bool raised) {
  const std::string after = read_bytes(path);
  require(raised == (expected.kind == Outcome::conversion_error),
          "conversion error exactly when the end frame is no number");
  if (expected.kind == Outcome::changed)
    require(after == expected.content, "only the end frame changed");
  else
    require(after == before, "file byte for byte unchanged");
  return after;
}

// The fix, its hook and the file; returns the widening when there was one.
std::optional<kobl::TrimWidening> fix_and_check(const kobl::eclitem& item,
                                                const std::string& before) {
  const Outcome expected = expected_fix(before, item.bframes);
  std::optional<kobl::TrimWidening> hooked, widening;
  bool raised = false;
  try {
    widening = kobl::fix_avs_trim(item, [&](const kobl::TrimWidening& w) { hooked = w; });
  } catch (const kobl::conversion_error&) {
    raised = true;
  }
  check_file(item.name, before, expected, raised);
  const bool changed = expected.kind == Outcome::changed;
  require(widening.has_value() == changed, "the fix tells when it changed");
  require(hooked == widening, "the hook is told the widening before the write");
  if (changed) require(*widening == expected.widening, "the widening names the original text");
  return widening;
}

std::string restore_and_check(const kobl::eclitem& item, const std::string& before,
                              const std::string& original_text) {
  const Outcome expected = expected_restore(before, item.bframes, original_text);
  bool raised = false;
  try {
    require(kobl::restore_avs_trim(item, original_text).ok(), "the restore's write succeeds");
  } catch (const kobl::conversion_error&) {
    raised = true;
  }
  return check_file(item.name, before, expected, raised);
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
  const auto widening = fix_and_check(item, script);
  const std::string after_fix = read_bytes(item.name);
  // The run puts back only what the fix changed; the restore alone is
  // checked on the unchanged script too, without an original text.
  const std::string original_text = widening ? widening->original_text : std::string();
  const std::string after_restore = restore_and_check(item, after_fix, original_text);
  if (widening) require(after_restore == script, "fix then restore gives back every byte");
  return 0;
}
