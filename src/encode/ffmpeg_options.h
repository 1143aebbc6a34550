#pragma once
// mencoder's encoder and filter options in ffmpeg's words. Debian 12's
// mencoder and ffmpeg run the same libavcodec; given these options, ffmpeg
// writes the very stream that mencoder writes (measured, and checked byte
// for byte by the real-encoder test).

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kobl {

// ffmpeg's arguments, or why there are none: a text for the user that names
// the option and what to do about it.
using FfmpegArguments = std::variant<std::vector<std::string>, std::string>;

// The encoder options for a -lavcopts text: KOBL's own part, then the
// user's, `key[=value]` joined by ':' (`o=NAME=VALUE,...` for libavcodec's
// own names). As in mencoder, a key given twice counts with its last value,
// a later o= replaces an earlier one whole, and the o= options are applied
// after all others. mencoder's own defaults that differ from ffmpeg's are
// stated (-b:v 800k, -g 250, -bt 8000k, -b_qoffset 148, -i_qfactor 0.8,
// -strict -1, -bidir_refine 0, -threads 1, and -rc_init_occupancy from the
// buffer). Each ffmpeg option appears once; -pass, if any, comes last.
// A key without an ffmpeg equivalent (turbo, an unknown key), a value
// mencoder would refuse, or a blank in the text is refused.
FfmpegArguments ffmpeg_encoder_options(std::string_view lavc_options);

// The options for KOBL's filter field, in mencoder's syntax: `-vf` with
// scale=W:H, crop=W:H[:X:Y] and harddup, `-ofps RATE`, `-sws N` and
// `-nosound`. The result is `-vf CHAIN` (with `first_filters` at its head)
// and `-sws_flags NAME`; anything else is refused.
FfmpegArguments ffmpeg_filter_options(const std::string& filter_text,
                                      const std::string& first_filters = "");

}  // namespace kobl
