#include "batch/encode_adapter.h"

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

std::optional<std::string> output_problem(const eclitem& item) {
  const auto size = platform::file_size(item.vid_file);
  if (!size) return "the output " + item.vid_file + " was not created";
  if (*size == 0) return "the output " + item.vid_file + " is empty";
  return std::nullopt;
}

bool is_placeholder_item(const eclitem& item) { return item.encode_last < 10; }

platform::Status make_placeholder(const eclitem& item) {
  return platform::create_empty_file(item.vid_file);
}

}  // namespace kobl::batch
