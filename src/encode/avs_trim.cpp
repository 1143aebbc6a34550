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

// One line of the script: where it starts, its length without line end, and
// where the next line starts.
struct Line {
  std::size_t begin = 0;
  std::size_t length = 0;
  std::size_t next = 0;
};

bool is_script(const std::string& name) {
  const auto found = name.find(".avs");
  return found != std::string::npos && found > 0;
}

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

// The trim line with its end frame moved by `delta`; throws conversion_error
// when the end frame is no number.
std::string shifted_line(const std::string& line, std::int64_t delta) {
  const std::string old_text = end_frame_text(line);
  const std::int32_t old_value = str_to_int(old_text);
  const std::string new_text = std::to_string(moved_end_frame(old_value, delta));
  return replace_first("," + old_text, "," + new_text, line);
}

// Only the bytes from the first change on are written: everything before it
// is already right, so a write that fails part way cannot touch it.
platform::Status write_back(platform::EditableFile& file, const std::string& content,
                            const Line& trim, const std::string& new_line) {
  std::string new_content = content;
  new_content.replace(trim.begin, trim.length, new_line);
  const auto change =
      std::mismatch(content.begin(), content.end(), new_content.begin(), new_content.end());
  const auto from = static_cast<std::size_t>(change.first - content.begin());
  return file.rewrite(content, new_content, from);
}

// A script that can be edited, with its trim line.
struct Script {
  platform::EditableFile file;
  std::string content;
  Line trim;
  std::string trim_line() const { return content.substr(trim.begin, trim.length); }
};

std::optional<Script> open_script(const std::string& path) {
  if (!is_script(path)) return std::nullopt;
  auto file = platform::EditableFile::open(path);
  if (!file) return std::nullopt;
  auto content = file->read_all();
  if (!content) return std::nullopt;
  const auto trim = find_trim_line(*content);
  if (!trim) return std::nullopt;
  return Script{std::move(*file), std::move(*content), *trim};
}

// True when the script was changed.
bool adjust_trim(const eclitem& item, std::int64_t delta) {
  auto script = open_script(item.name);
  if (!script) return false;
  const std::string line = script->trim_line();
  const std::string new_line = shifted_line(line, delta);
  // A trim line grown past the limit would be hidden from the next scan, and
  // the put-back could never find it: such a script is left as it is.
  if (new_line == line || new_line.size() > max_line_length) return false;
  // A failed write left the script as it was: nothing to put back.
  return write_back(script->file, script->content, script->trim, new_line).ok();
}

}  // namespace

// Summed in 64 bits and wrapped to 32 (well defined since C++20), so that a
// fix and its restore always cancel out, even at the ends of the range.
std::int32_t moved_end_frame(std::int32_t end_frame, std::int64_t delta) {
  return static_cast<std::int32_t>(static_cast<std::int64_t>(end_frame) + delta);
}

std::optional<std::int32_t> avs_end_frame(const std::string& script_path) {
  const auto script = open_script(script_path);
  if (!script) return std::nullopt;
  try {
    return str_to_int(end_frame_text(script->trim_line()));
  } catch (const conversion_error&) {
    return std::nullopt;
  }
}

bool fix_avs_trim(const eclitem& item) { return adjust_trim(item, item.bframes); }

void restore_avs_trim(const eclitem& item) {
  adjust_trim(item, -static_cast<std::int64_t>(item.bframes));
}

}  // namespace kobl
