#include "batch/encode_adapter.h"

#include <cstdint>
#include <utility>

#include "encode/widened_record.h"

namespace kobl::batch {

namespace {

constexpr std::string_view window_pass_log = "kobl.log";

// The line ends in "-passlogfile kobl.log" (build_command's own words).
void name_pass_log(std::string& line, const std::string& pass_log) {
  if (line.ends_with(window_pass_log))
    line.replace(line.size() - window_pass_log.size(), window_pass_log.size(), pass_log);
}

}  // namespace

PassCommand pass_command(const eclitem& item, int pass, const EncoderTexts& texts,
                         const std::string& pass_log) {
  std::string line = build_command(item, pass, texts);
  name_pass_log(line, pass_log);
  PassCommand command;
  command.process.module = texts.e_menc;
  command.process.command_line = line;
  command.process.arguments = platform::split_command_line(line);
  command.shown = line;
  return command;
}

Widening widen_trim(const eclitem& item, const std::string& note_path) {
  Widening widening;
  const auto note = [&](const TrimWidening& change) {
    if (record_widening(note_path, item, change)) widening.note_path = note_path;
  };
  try {
    widening.change = fix_avs_trim(item, note);
  } catch (const std::exception& error) {
    widening.problem = "the trim of " + item.name + " cannot be widened: " + error.what();
  }
  if (!widening.change) remove_widened_record(std::exchange(widening.note_path, {}));
  return widening;
}

// A script that cannot be written keeps its note, for the next start.
std::string put_back_trim(const eclitem& item, const Widening& widening) {
  if (!widening.change) return {};
  platform::Status status;
  try {
    status = restore_avs_trim(item, widening.change->original_text);
  } catch (const conversion_error& error) {
    remove_widened_record(widening.note_path);
    return "the trim of " + item.name + " cannot be put back: " + error.what();
  }
  if (!status) return put_back_failure_text(item.name, *widening.change, status.reason());
  remove_widened_record(widening.note_path);
  return {};
}

std::string widening_note_name(int item) {
  constexpr long above_any_pid = 1'000'000'000'000L;
  return widened_record_name(above_any_pid + platform::current_process_id() * 1000L + item);
}

std::vector<std::string> put_back_left_widenings(const std::string& settings_folder) {
  std::vector<std::string> sentences;
  for (const PutBack& put_back : put_back_interrupted_widenings(settings_folder))
    sentences.push_back(put_back.status
                            ? "The trim of " + put_back.script_path +
                                  " was left widened by a run that ended; it is put back."
                            : put_back_failure_text(put_back.script_path, put_back.widening,
                                                    put_back.status.reason()));
  return sentences;
}

// Until the encode layer's own count is there: the picture start codes
// (00 00 01 00) of the stream, read in large blocks; a code cut by a block's
// edge is still found. Empty when the file cannot be read.
std::optional<std::uint64_t> count_pictures(const std::string& path) {
  std::uint64_t pictures = 0;
  std::uint32_t last_four = 0xFFFFFFFF;
  const auto read = platform::read_blocks(path, 1 << 20, [&](const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      last_four = (last_four << 8) | static_cast<unsigned char>(data[i]);
      if (last_four == 0x00000100) ++pictures;
    }
  });
  if (!read) return std::nullopt;
  return pictures;
}

// The window's rule: an item of 10 or more frames holds at least
// encode_last pictures (a source without a trim to widen may end there) and
// at most the line's -frames value.
std::optional<std::string> output_problem(const eclitem& item) {
  const auto size = platform::file_size(item.vid_file);
  if (!size) return "the output " + item.vid_file + " was not created";
  if (*size == 0) return "the output " + item.vid_file + " is empty";
  const std::int64_t most = static_cast<std::int64_t>(item.encode_last) + item.bframes;
  const auto pictures = count_pictures(item.vid_file);
  if (!pictures) return "the output " + item.vid_file + " cannot be read";
  const auto held = static_cast<std::int64_t>(*pictures);
  if (held < item.encode_last || held > most)
    return "the output holds " + std::to_string(held) + " of " + std::to_string(most) + " frames";
  return std::nullopt;
}

bool is_placeholder_item(const eclitem& item) { return item.encode_last < 10; }

platform::Status make_placeholder(const eclitem& item) {
  return platform::create_empty_file(item.vid_file);
}

}  // namespace kobl::batch
