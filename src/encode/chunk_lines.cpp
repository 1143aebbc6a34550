#include "encode/chunk_lines.h"

#include <charconv>
#include <filesystem>

namespace kobl {

namespace {

// The encoder's own starting level of the buffer, as a share of it.
constexpr double default_occupancy = 0.9;

std::string occupancy_text(double share) {
  char text[16];
  const auto [end, error] =
      std::to_chars(text, text + sizeof text, share, std::chars_format::fixed, 2);
  return error == std::errc() ? std::string(text, end) : std::string("0.50");
}

std::string as_file(const std::string& path) { return "file:" + path; }

}  // namespace

ChunkSeek chunk_seek(const eclitem& item) {
  const auto found = item.name.find(".avs");
  return found != std::string::npos && found > 0 ? ChunkSeek::script : ChunkSeek::decoder;
}

ChunkFiles chunk_files(const eclitem& item, int item_number, int chunk, ChunkSeek seek) {
  const std::string tag = "-" + std::to_string(chunk);
  ChunkFiles files;
  files.output = item.vid_file + ".chunk" + tag + ".m2v";
  files.pass_log = "kobl-" + std::to_string(item_number) + tag + ".log";
  files.source = seek == ChunkSeek::script ? item.vid_file + ".chunk" + tag + ".avs"
                                           : "kobl-" + std::to_string(item_number) + tag + ".y4m";
  return files;
}

CommandLine chunk_encoder_line(const eclitem& item, const chunk::FrameRange& range,
                               const ChunkFiles& files, const ChunkPass& pass, EncoderTexts texts) {
  eclitem chunk = item;
  // -frames is encode_last + bframes: the chunk's count.
  chunk.encode_last = static_cast<std::int32_t>(range.count - item.bframes);
  chunk.name = files.source;
  chunk.vid_file = files.output;
  if (pass.bitrate) chunk.brate_avg = static_cast<std::int32_t>(*pass.bitrate);
  // The last of a repeated option wins, so the user's own value is overruled.
  if (pass.initial_occupancy)
    texts.libav += (texts.libav.empty() ? "" : ":") + std::string("vrc_init_occupancy=") +
                   occupancy_text(*pass.initial_occupancy);
  return build_command(chunk, pass.pass, texts, files.pass_log);
}

CommandLine chunk_decoder_line(const std::string& ffmpeg, const std::string& source,
                               const chunk::FrameRange& range, const std::string& pipe) {
  const std::string trim = "trim=start_frame=" + std::to_string(range.first) +
                           ":end_frame=" + std::to_string(range.first + range.count) +
                           ",setpts=PTS-STARTPTS";
  return command_from_arguments(
      {ffmpeg,        "-nostdin",      "-hide_banner", "-v",    "error",
       "-i",          as_file(source), "-map",         "0:v:0", "-an",
       "-sn",         "-dn",           "-vf",          trim,    "-fps_mode",
       "passthrough", "-pix_fmt",      "yuv420p",      "-f",    "yuv4mpegpipe",
       "-y",          as_file(pipe)});
}

// Triple quotes hold any path but one with three quotes in a row. A
// negative end counts frames, so a range of one frame at 0 is no "to the end".
std::string chunk_script_text(const std::string& item_script, const chunk::FrameRange& range) {
  std::error_code no_folder;
  const auto full = std::filesystem::absolute(item_script, no_folder);
  const std::string path = no_folder ? item_script : full.lexically_normal().string();
  if (path.find("\"\"\"") != std::string::npos || path.find('\n') != std::string::npos ||
      path.ends_with('"'))
    return {};
  return "Trim(Import(\"\"\"" + path + "\"\"\"), " + std::to_string(range.first) + ", -" +
         std::to_string(range.count) + ")\n";
}

double initial_occupancy(const std::string& lavc_options) {
  const std::string key = "vrc_init_occupancy=";
  const auto at = lavc_options.rfind(key);
  if (at == std::string::npos || (at > 0 && lavc_options[at - 1] != ':')) return default_occupancy;
  const char* begin = lavc_options.data() + at + key.size();
  double value = 0;
  const auto [end, error] =
      std::from_chars(begin, lavc_options.data() + lavc_options.size(), value);
  if (error != std::errc() || value <= 0 || value > 1) return default_occupancy;
  return value;
}

}  // namespace kobl
