#include "encode/ffmpeg_line.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace kobl {

namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// KOBL's own -lavcopts part, as the mencoder line writes it for this item
// and pass, so that both encoders are told the same.
std::string own_lavc_options(const eclitem& item, int pass) {
  const auto arguments = build_command(item, pass, EncoderTexts{"mencoder", "", ""}).arguments;
  const auto at = std::find(arguments.begin(), arguments.end(), "-lavcopts");
  std::string options = at != arguments.end() && at + 1 != arguments.end() ? *(at + 1) : "";
  if (options.ends_with(':')) options.pop_back();  // the user's part is empty here
  return options;
}

std::string lavc_options(const eclitem& item, int pass, const std::string& user_options) {
  return own_lavc_options(item, pass) + (user_options.empty() ? "" : ":" + user_options);
}

// An AviSynth script goes in by its plain name: ffmpeg's AviSynth reader
// hands that name to the script's Import, which knows no "file:".
std::string input_argument(const std::string& source) {
  const std::string_view extension =
      std::string_view(source).substr(source.size() >= 4 ? source.size() - 4 : 0);
  return same_ignoring_case(extension, ".avs") ? source : "file:" + source;
}

// The frame count covers the B-frames, as mencoder's -frames.
std::string frame_count(const eclitem& item) {
  return std::to_string(static_cast<long long>(item.encode_last) + item.bframes);
}

void append(std::vector<std::string>& arguments, const std::vector<std::string>& more) {
  arguments.insert(arguments.end(), more.begin(), more.end());
}

// Every decoded frame is encoded once, as mencoder does; ffmpeg's own
// default would repeat or drop frames by their time stamps.
std::vector<std::string> input_part(const eclitem& item, const std::string& program) {
  return {program,
          "-hide_banner",
          "-nostdin",
          "-y",
          "-stats_period",
          "0.5",
          "-i",
          input_argument(item.name),
          "-frames:v",
          frame_count(item),
          "-fps_mode",
          "passthrough",
          "-an"};
}

FfmpegLine ffmpeg_line(const eclitem& item, int pass, const EncoderTexts& texts,
                       const std::string& pass_log, const std::string& first_filters) {
  const auto encoder = ffmpeg_encoder_options(lavc_options(item, pass, texts.libav));
  if (const auto* error = std::get_if<std::string>(&encoder)) return *error;
  const auto filters = ffmpeg_filter_options(texts.filter, first_filters);
  if (const auto* error = std::get_if<std::string>(&filters)) return *error;
  auto arguments = input_part(item, texts.e_menc);
  append(arguments, std::get<std::vector<std::string>>(filters));
  // 4:2:0, as mencoder encodes every source and a DVD player plays: ffmpeg
  // would keep a 4:2:2 source's chroma and write a 4:2:2 profile stream.
  append(arguments, {"-pix_fmt", "yuv420p"});
  append(arguments, std::get<std::vector<std::string>>(encoder));
  append(arguments, {"-passlogfile", ffmpeg_pass_log_prefix(pass_log), "-f", "mpeg2video",
                     "file:" + item.vid_file});
  return command_from_arguments(std::move(arguments));
}

// Two decimals, as the mencoder line of a chunk writes the share.
std::string occupancy_text(double share) {
  char text[16];
  const auto [end, error] =
      std::to_chars(text, text + sizeof text, share, std::chars_format::fixed, 2);
  return error == std::errc() ? std::string(text, end) : std::string("0.50");
}

std::string trim_filters(const chunk::FrameRange& frames) {
  return "trim=start_frame=" + std::to_string(frames.first) +
         ":end_frame=" + std::to_string(frames.first + frames.count) + ",setpts=PTS-STARTPTS";
}

}  // namespace

bool is_ffmpeg_program(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return same_ignoring_case(name, "ffmpeg") || same_ignoring_case(name, "ffmpeg.exe");
}

std::string ffmpeg_pass_log_prefix(const std::string& pass_log) {
  return pass_log.ends_with(".log") ? pass_log.substr(0, pass_log.size() - 4) : pass_log;
}

std::string ffmpeg_pass_log_file(const std::string& pass_log) {
  return ffmpeg_pass_log_prefix(pass_log) + "-0.log";
}

FfmpegLine build_ffmpeg_command(const eclitem& item, int pass, const EncoderTexts& texts,
                                const std::string& pass_log) {
  return ffmpeg_line(item, pass, texts, pass_log, "");
}

FfmpegLine build_ffmpeg_chunk_command(const eclitem& item, int pass, const EncoderTexts& texts,
                                      const FfmpegChunk& chunk) {
  eclitem part = item;
  // The line's frame count is encode_last + bframes: the chunk's count.
  part.encode_last = static_cast<std::int32_t>(chunk.frames.count - item.bframes);
  part.vid_file = chunk.output;
  if (chunk.bitrate) part.brate_avg = static_cast<std::int32_t>(*chunk.bitrate);
  EncoderTexts chunk_texts = texts;
  // The last of a repeated key wins, so the user's own value is overruled.
  if (chunk.initial_occupancy)
    chunk_texts.libav += (texts.libav.empty() ? "" : ":") + std::string("vrc_init_occupancy=") +
                         occupancy_text(*chunk.initial_occupancy);
  return ffmpeg_line(part, pass, chunk_texts, chunk.pass_log, trim_filters(chunk.frames));
}

}  // namespace kobl
