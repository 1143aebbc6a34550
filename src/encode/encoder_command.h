#pragma once
// What depends on the program the encoder path names: ffmpeg gets the
// mencoder line translated (encode/ffmpeg_line.h), every other program the
// mencoder line itself.

#include <optional>
#include <string>
#include <string_view>

#include "encode/encoder_output.h"
#include "encode/ffmpeg_line.h"

namespace kobl {

// The line of a whole item's pass, or why the texts cannot be given to the
// encoder (the option named, and what to do).
FfmpegLine encoder_command(const eclitem& item, int pass, const EncoderTexts& texts,
                           const std::string& pass_log);

// Why the texts' options cannot be given to the encoder that texts.e_menc
// names; empty when they can. Checked once before a batch starts, so that
// no item is encoded without an option the user chose.
std::optional<std::string> encoder_texts_problem(const EncoderTexts& texts);

// "ffmpeg" or "mencoder", as the texts for the user name the encoder.
std::string_view encoder_name(std::string_view program);

// How the program's status lines are read for the progress.
StatusParser status_parser(std::string_view program);

// The file the program writes for KOBL's pass log name.
std::string encoder_pass_log_file(std::string_view program, const std::string& pass_log);

// Removes the pass log by KOBL's name and the file ffmpeg writes for it,
// whichever encoder ran.
void remove_pass_log(const std::string& pass_log);

}  // namespace kobl
