#include "batch/encode_adapter.h"

#include <cstdint>

#include "encode/avs_trim.h"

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

Widening widen_trim(const eclitem& item) {
  try {
    return {fix_avs_trim(item), {}};
  } catch (const conversion_error& error) {
    return {false, "the trim of " + item.name + " cannot be widened: " + error.what()};
  }
}

std::string put_back_trim(const eclitem& item) {
  try {
    restore_avs_trim(item);
    return {};
  } catch (const conversion_error& error) {
    return "the trim of " + item.name + " cannot be put back: " + error.what();
  }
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
