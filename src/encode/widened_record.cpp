#include "encode/widened_record.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "encode/avs_trim.h"
#include "platform/platform.h"

namespace kobl {

namespace {

// A note holds a path, numbers and two short texts; anything longer is none.
constexpr std::size_t max_record_size = 8192;
constexpr const char* record_prefix = files::widening_note_prefix;
constexpr const char* put_back_lock_name = files::widening_lock;

// Only lines with their line end: a note cut short by a kill while it was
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

// Earlier versions wrote four lines: path, B-frames, widened end frame,
// writer; then six, with the writer's identity and the end frame's text.
// This one adds the writer's machine.
std::optional<WidenedScript> parse_record(const std::vector<std::string>& lines) {
  if (lines.size() < 4 || lines.size() == 5 || lines.size() > 7 || lines[0].empty())
    return std::nullopt;
  WidenedScript note{
      lines[0], str_to_int(lines[1]), {{}, str_to_int(lines[2])}, str_to_int(lines[3]), {}, {}};
  if (lines.size() == 4) {
    const auto before =
        moved_end_frame(note.widening.widened_end_frame, -std::int64_t{note.bframes});
    note.widening.original_text = std::to_string(before);
    return note;
  }
  if (lines[5].empty()) return std::nullopt;
  note.writer_identity = lines[4];
  note.widening.original_text = lines[5];
  if (lines.size() == 7) note.writer_host = lines[6];
  return note;
}

// A later process with the writer's id has another identity. A note with
// our own id is ours only when it names our identity. Another machine's
// processes cannot be seen: its note is left to it.
bool writer_still_runs(const WidenedScript& note) {
  if (!note.writer_host.empty() && note.writer_host != platform::host_name()) return true;
  if (note.writer != platform::current_process_id())
    return platform::process_running(note.writer, note.writer_identity);
  return !note.writer_identity.empty() &&
         note.writer_identity == platform::process_identity(note.writer);
}

bool is_record_name(const std::string& name) {
  if (name == legacy_widened_record_name) return true;
  const std::string head = std::string(record_prefix) + "-";
  const std::string tail = ".txt";
  if (name.size() <= head.size() + tail.size() || name.rfind(head, 0) != 0 || !name.ends_with(tail))
    return false;
  const auto digits = name.substr(head.size(), name.size() - head.size() - tail.size());
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The identity goes on a line of its own: one that cannot is left out, and
// only the process id is then compared.
std::string own_identity() {
  std::string identity = platform::process_identity(platform::current_process_id());
  if (identity.find_first_of("\r\n") != std::string::npos) identity.clear();
  return identity;
}

// A note of an earlier version may name the script relative to the folder
// that run started in: in any other folder that name means another file.
bool names_whole_path(const std::string& path) { return std::filesystem::path(path).is_absolute(); }

std::optional<PutBack> put_back(const WidenedScript& note, const std::string& record_path) {
  if (!names_whole_path(note.script_path))
    return PutBack{note.script_path, note.widening,
                   platform::Status::failure(
                       -1, "the note " + record_path +
                               " names it without its folder, so it is not known which file "
                               "it is; delete the note once the script is mended")};
  if (avs_end_frame(note.script_path) != note.widening.widened_end_frame) return std::nullopt;
  eclitem item;
  item.name = note.script_path;
  item.bframes = note.bframes;
  try {
    return PutBack{note.script_path, note.widening,
                   restore_avs_trim(item, note.widening.original_text)};
  } catch (const conversion_error&) {
    return std::nullopt;  // edited since the test above
  }
}

std::optional<PutBack> put_back_record(const std::string& record_path) {
  const auto note = read_widened_record(record_path);
  if (note && writer_still_runs(*note)) return std::nullopt;
  auto outcome = note ? put_back(*note, record_path) : std::nullopt;
  if (!outcome || outcome->status) remove_widened_record(record_path);
  return outcome;
}

}  // namespace

std::string widened_record_name(long pid) { return files::widening_note(pid); }

platform::Status record_widening(const std::string& record_path, const eclitem& item,
                                 const TrimWidening& widening) {
  if (record_path.empty()) return {};
  std::error_code error;
  const std::string script = std::filesystem::absolute(item.name, error).string();
  if (error) return platform::Status::failure(error.value(), error.message());
  const std::string text = script + "\n" + std::to_string(item.bframes) + "\n" +
                           std::to_string(widening.widened_end_frame) + "\n" +
                           std::to_string(platform::current_process_id()) + "\n" + own_identity() +
                           "\n" + widening.original_text + "\n" + platform::host_name() + "\n";
  return platform::replace_text_file(record_path, text);
}

void remove_widened_record(const std::string& record_path) {
  if (!record_path.empty()) static_cast<void>(platform::remove_file(record_path));
}

std::optional<WidenedScript> read_widened_record(const std::string& record_path) {
  if (record_path.empty()) return std::nullopt;
  const auto text = platform::read_text_prefix(record_path, max_record_size);
  if (!text) return std::nullopt;
  try {
    return parse_record(whole_lines(*text));
  } catch (const conversion_error&) {
    return std::nullopt;
  }
}

std::vector<PutBack> put_back_interrupted_widenings(const std::string& folder) {
  std::vector<PutBack> outcomes;
  if (folder.empty()) return outcomes;
  const std::string folder_prefix = folder + std::string(platform::path_separator());
  // Between reading a script's end frame and writing it back, a second copy
  // starting at the same moment would lower it a second time: one copy at a
  // time puts notes back, and a copy that finds another doing it leaves
  // them to it. A folder that cannot hold the lock is served as before.
  platform::Status lock_error;
  const auto lock = platform::FileLock::try_lock(folder_prefix + put_back_lock_name, &lock_error);
  if (!lock && lock_error.code() == 0) return outcomes;
  auto names = platform::file_names(folder, record_prefix);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (!is_record_name(name)) continue;
    if (auto outcome = put_back_record(folder_prefix + name)) outcomes.push_back(*outcome);
  }
  return outcomes;
}

}  // namespace kobl
