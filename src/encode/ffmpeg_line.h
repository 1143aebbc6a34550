#pragma once
// The encoder line of an item and pass for ffmpeg instead of mencoder: the
// same item, window texts and pass log give the same stream.
//
//   ffmpeg -hide_banner -nostdin -y -stats_period 0.5 -i file:SOURCE
//     -frames:v N -fps_mode passthrough -an [-vf CHAIN] [-sws_flags NAME]
//     -c:v mpeg2video -b:v 5000k ... (ffmpeg_encoder_options)
//     -pass P -passlogfile PREFIX -f mpeg2video file:OUTPUT
//
// Progress: ffmpeg's statistics lines on standard error, every half second,
// ended by CR; parse_ffmpeg_status_line (encode/ffmpeg_progress.h) reads them.
//
// The pass log: ffmpeg takes a prefix and writes PREFIX-0.log (0 for the
// one video stream). The prefix is KOBL's pass log name without ".log", so
// "kobl.log" becomes "kobl" and ffmpeg writes and reads "kobl-0.log";
// "kobl-3-2.log" becomes "kobl-3-2", file "kobl-3-2-0.log". A name without
// ".log" is the prefix itself ("a" and "a.log" thus share "a-0.log").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "encode/build_command.h"
#include "encode/chunk/chunk_plan.h"
#include "encode/ffmpeg_options.h"
#include "jobs/eclitem.h"

namespace kobl {

// Whether the encoder path names ffmpeg: its file name (after the last / or
// \) is ffmpeg or ffmpeg.exe, in any case.
bool is_ffmpeg_program(std::string_view path);

// The -passlogfile value for KOBL's pass log name.
std::string ffmpeg_pass_log_prefix(const std::string& pass_log);

// The file ffmpeg writes in pass 1 and reads in pass 2: the one to lock and
// remove.
std::string ffmpeg_pass_log_file(const std::string& pass_log);

// The line, or why the window texts cannot be given to ffmpeg (the option
// named, and what to do).
using FfmpegLine = std::variant<CommandLine, std::string>;

// The item's line as build_command() builds it for mencoder: KOBL's own
// options as that line writes them, then the user's (texts.libav), the
// filter field translated, texts.e_menc as the program.
FfmpegLine build_ffmpeg_command(const eclitem& item, int pass, const EncoderTexts& texts,
                                const std::string& pass_log = files::shared_pass_log);

// One chunk of an item, read from the item's own source.
struct FfmpegChunk {
  chunk::FrameRange frames;  // of the source, counted from its first decoded frame
  std::string output;
  std::string pass_log;
  std::optional<std::int64_t> bitrate;      // pass 2: the chunk's share, kbit/s
  std::optional<double> initial_occupancy;  // a re-encode after a join underflowed
};

// The item's line for the chunk's frames only: the decoder's frames are cut
// by number before the user's filters (trim=start_frame=F:end_frame=F+N,
// then time stamps from 0), which is exact on any source, as the decoder
// reads from the first frame.
FfmpegLine build_ffmpeg_chunk_command(const eclitem& item, int pass, const EncoderTexts& texts,
                                      const FfmpegChunk& chunk);

}  // namespace kobl
