#include "encode/avs_trim.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/platform.h"

namespace kobl {

namespace {

// Longer lines end the scan: the script reader holds at most this many.
constexpr std::size_t max_line_length = 399;

// A script is a short text; a larger file or one with a NUL byte is
// something else under a name with ".avs" in it (a folder Backup.avs/).
constexpr std::uint64_t max_script_size = 1 << 20;

// One line of the script: where it starts, its length without line end, and
// where the next line starts.
struct Line {
  std::size_t begin = 0;
  std::size_t length = 0;
  std::size_t next = 0;
};

// The line starting at `begin`; a CR belongs to the line end only before LF.
Line line_at(const std::string& content, std::size_t begin) {
  const auto lf = content.find('\n', begin);
  if (lf == std::string::npos) return {begin, content.size() - begin, content.size()};
  const bool crlf = lf > begin && content[lf - 1] == '\r';
  return {begin, lf - begin - (crlf ? 1 : 0), lf + 1};
}

// The first line that begins with "trim", unless a too long line comes first.
std::optional<Line> find_trim_line(const std::string& content) {
  std::size_t begin = 0;
  while (begin < content.size()) {
    const Line line = line_at(content, begin);
    if (line.length > max_line_length) return std::nullopt;
    if (line.length >= 4 && content.compare(begin, 4, "trim") == 0) return line;
    begin = line.next;
  }
  return std::nullopt;
}

// Between the line's first "," and its first ")"; from the line's start when
// there is no ","; empty when no ")" follows the ",".
std::string end_frame_text(const std::string& line) {
  const auto comma = line.find(',');
  const auto paren = line.find(')');
  if (paren == std::string::npos) return {};
  if (comma == std::string::npos) return line.substr(0, paren);
  if (paren < comma) return {};
  return line.substr(comma + 1, paren - comma - 1);
}

// A script that can be edited, with its trim line.
struct Script {
  platform::EditableFile file;
  std::string content;
  Line trim;
  std::string trim_line() const { return content.substr(trim.begin, trim.length); }
};

bool is_script_text(const std::string& content) {
  return content.size() <= max_script_size && content.find('\0') == std::string::npos;
}

std::optional<Script> open_script(const std::string& path) {
  if (!is_avisynth_script(path)) return std::nullopt;
  if (platform::file_size(path).value_or(0) > max_script_size) return std::nullopt;
  auto file = platform::EditableFile::open(path);
  if (!file) return std::nullopt;
  auto content = file->read_all();
  if (!content || !is_script_text(*content)) return std::nullopt;
  const auto trim = find_trim_line(*content);
  if (!trim) return std::nullopt;
  return Script{std::move(*file), std::move(*content), *trim};
}

struct EndFrame {
  std::string text;
  std::int32_t value = 0;
};

// Throws conversion_error when the end frame is no number.
EndFrame read_end_frame(const Script& script) {
  std::string text = end_frame_text(script.trim_line());
  const std::int32_t value = str_to_int(text);
  return {std::move(text), value};
}

// The script's content with the end frame's text replaced (the first ","
// and ")" stay where they are); empty when the line would pass the limit,
// since the next scan could no longer find it.
std::optional<std::string> with_end_frame(const Script& script, const std::string& old_text,
                                          const std::string& new_text) {
  const std::string new_line = replace_first("," + old_text, "," + new_text, script.trim_line());
  if (new_line.size() > max_line_length) return std::nullopt;
  std::string content = script.content;
  content.replace(script.trim.begin, script.trim.length, new_line);
  return content;
}

// Only the bytes from the first change on are written: everything before it
// is already right. On failure the script holds its old content.
platform::Status write_back(Script& script, const std::string& new_content) {
  const auto change = std::mismatch(script.content.begin(), script.content.end(),
                                    new_content.begin(), new_content.end());
  const auto from = static_cast<std::size_t>(change.first - script.content.begin());
  return script.file.rewrite(script.content, new_content, from);
}

// The original text when it reads as `value`, else the plain decimal form.
std::string put_back_text(std::int32_t value, const std::string& original_text) {
  if (original_text.empty()) return std::to_string(value);
  try {
    if (str_to_int(original_text) == value) return original_text;
  } catch (const conversion_error&) {
  }
  return std::to_string(value);
}

}  // namespace

// Summed in 64 bits and wrapped to 32 (well defined since C++20), so that a
// fix and its restore always cancel out, even at the ends of the range.
std::int32_t moved_end_frame(std::int32_t end_frame, std::int64_t delta) {
  return static_cast<std::int32_t>(static_cast<std::int64_t>(end_frame) + delta);
}

std::optional<std::string> script_left_alone(const std::string& path) {
  if (!is_avisynth_script(path)) return std::nullopt;
  const auto size = platform::file_size(path);
  if (!size) return std::nullopt;
  const std::string head = "The trim of " + path + " is left alone: ";
  if (*size > max_script_size) return head + "the file is larger than 1 MiB, so it is no script.";
  const auto content = platform::read_text_prefix(path, max_script_size);
  if (content && content->find('\0') != std::string::npos)
    return head + "the file holds a NUL byte, so it is no script.";
  return std::nullopt;
}

bool is_avisynth_script(const std::string& name) {
  const auto found = name.find(".avs");
  return found != std::string::npos && found > 0;
}

std::optional<std::int32_t> avs_end_frame(const std::string& script_path) {
  const auto script = open_script(script_path);
  if (!script) return std::nullopt;
  try {
    return read_end_frame(*script).value;
  } catch (const conversion_error&) {
    return std::nullopt;
  }
}

// 0 is the clip's end and a negative end frame a frame count: widened, they
// would ask for a few frames instead of the clip.
std::optional<TrimWidening> fix_avs_trim(
    const eclitem& item, const std::function<void(const TrimWidening&)>& before_write) {
  auto script = open_script(item.name);
  if (!script) return std::nullopt;
  const EndFrame end = read_end_frame(*script);
  const std::int32_t widened = moved_end_frame(end.value, item.bframes);
  if (end.value <= 0 || widened <= 0 || widened == end.value) return std::nullopt;
  const auto content = with_end_frame(*script, end.text, std::to_string(widened));
  if (!content) return std::nullopt;
  const TrimWidening widening{end.text, widened};
  if (before_write) before_write(widening);
  if (const platform::Status written = write_back(*script, *content); !written)
    throw script_write_error("could not widen the trim of " + item.name + ": " + written.reason() +
                             ". The script is unchanged.");
  return widening;
}

platform::Status restore_avs_trim(const eclitem& item, const std::string& original_text) {
  auto script = open_script(item.name);
  if (!script) return {};
  const EndFrame end = read_end_frame(*script);
  const std::int32_t value = moved_end_frame(end.value, -std::int64_t{item.bframes});
  if (value == end.value) return {};
  const auto content = with_end_frame(*script, end.text, put_back_text(value, original_text));
  if (!content) return {};
  return write_back(*script, *content);
}

std::string put_back_failure_text(const std::string& script_path, const TrimWidening& widening,
                                  const std::string& reason) {
  return "The trim of " + script_path + " could not be put back (" + reason +
         "). Its end frame reads \"" + std::to_string(widening.widened_end_frame) +
         "\"; before the encoding it read \"" + widening.original_text +
         "\". Please put it back by hand.";
}

}  // namespace kobl
