#include "encode/widened_record.h"

#include <vector>

#include "encode/avs_trim.h"
#include "platform/platform.h"

namespace kobl {

namespace {

// A record holds a path and three numbers; anything longer is no record.
constexpr std::size_t max_record_size = 8192;

// Only lines with their line end: a record cut short by a kill while it was
// written has none after its last line and is rejected.
std::vector<std::string> whole_lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t begin = 0; begin < text.size();) {
    const auto end = text.find('\n', begin);
    if (end == std::string::npos) return {};
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return lines;
}

std::optional<WidenedScript> parse_record(const std::string& text) {
  const auto lines = whole_lines(text);
  if (lines.size() != 4 || lines[0].empty()) return std::nullopt;
  try {
    return WidenedScript{lines[0], str_to_int(lines[1]), str_to_int(lines[2]),
                         str_to_int(lines[3])};
  } catch (const conversion_error&) {
    return std::nullopt;
  }
}

// Another copy of the program that runs now may be encoding from the script.
bool still_running(const WidenedScript& record) {
  return record.writer != platform::current_process_id() &&
         platform::process_running(record.writer, {});
}

}  // namespace

bool record_widening(const std::string& record_path, const eclitem& item) {
  if (record_path.empty()) return false;
  const auto end_frame = avs_end_frame(item.name);
  if (!end_frame || item.bframes == 0) return false;  // the fix leaves the value alone
  const std::string text = item.name + "\n" + std::to_string(item.bframes) + "\n" +
                           std::to_string(moved_end_frame(*end_frame, item.bframes)) + "\n" +
                           std::to_string(platform::current_process_id()) + "\n";
  return platform::replace_text_file(record_path, text).ok();
}

void remove_widened_record(const std::string& record_path) {
  if (!record_path.empty()) static_cast<void>(platform::remove_file(record_path));
}

std::optional<WidenedScript> read_widened_record(const std::string& record_path) {
  if (record_path.empty()) return std::nullopt;
  const auto text = platform::read_text_prefix(record_path, max_record_size);
  return text ? parse_record(*text) : std::nullopt;
}

std::optional<std::string> put_back_interrupted_widening(const std::string& record_path) {
  const auto record = read_widened_record(record_path);
  if (record && still_running(*record)) return std::nullopt;
  std::optional<std::string> put_back;
  if (record && avs_end_frame(record->script_path) == record->end_frame) {
    eclitem item;
    item.name = record->script_path;
    item.bframes = record->bframes;
    try {
      restore_avs_trim(item);
      put_back = record->script_path;
    } catch (const conversion_error&) {
    }
  }
  remove_widened_record(record_path);
  return put_back;
}

}  // namespace kobl
