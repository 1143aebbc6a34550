/*
 * Chooses between ffmpeg and mencoder by putting the program text to is_ffmpeg_program afresh in
 * each call. No choice is stored, so command line, status parser and pass log name agree only when
 * their callers pass the same text. Removing the pass log covers both encoders instead.
 */
#include "encode/encoder_command.h"

#include <variant>
#include <vector>

#include "encode/ffmpeg_progress.h"

namespace kobl {

FfmpegLine encoder_command(const eclitem& item, int pass, const EncoderTexts& texts,
                           const std::string& pass_log) {
  if (is_ffmpeg_program(texts.e_menc)) return build_ffmpeg_command(item, pass, texts, pass_log);
  return build_command(item, pass, texts, pass_log);
}

std::optional<std::string> encoder_texts_problem(const EncoderTexts& texts) {
  if (!is_ffmpeg_program(texts.e_menc)) return std::nullopt;
  const auto encoder = ffmpeg_encoder_options(texts.libav);
  // The string alternative holds the error. The libav options are tried first, so when both texts
  // have one, only theirs is returned.
  if (const auto* error = std::get_if<std::string>(&encoder)) return *error;
  const auto filters = ffmpeg_filter_options(texts.filter);
  if (const auto* error = std::get_if<std::string>(&filters)) return *error;
  return std::nullopt;
}

std::string_view encoder_name(std::string_view program) {
  return is_ffmpeg_program(program) ? "ffmpeg" : "mencoder";
}

StatusParser status_parser(std::string_view program) {
  return is_ffmpeg_program(program) ? parse_ffmpeg_status_line : parse_status_line;
}

std::string encoder_pass_log_file(std::string_view program, const std::string& pass_log) {
  return is_ffmpeg_program(program) ? ffmpeg_pass_log_file(pass_log) : pass_log;
}

void remove_pass_log(const std::string& pass_log) {
  // Failed removals are ignored: after one encoder's run, the other's file need not exist.
  static_cast<void>(platform::remove_file(pass_log));
  static_cast<void>(platform::remove_file(ffmpeg_pass_log_file(pass_log)));
}

}  // namespace kobl
