/*
 * Builds the command lines and script text that make the encoder work on one chunk of an item
 * instead of the whole. The chunk's frames can be reached in several ways: through a script that
 * trims the item's own, through a pipe filled by ffmpeg, or by a seek in the source itself.
 * chunk_files names what a chunk reads and writes, and chunk_encoder_line puts those names into a
 * copy of the item. The last functions read the user's lavc options back, for the quantiser floor
 * and the starting buffer level.
 */
#include "encode/chunk_lines.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "encode/avs_trim.h"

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

// The prefix keeps ffmpeg from taking a colon in the path for a protocol, or a leading dash for an
// option.
std::string as_file(const std::string& path) { return "file:" + path; }

}  // namespace

ChunkSeek chunk_seek(const eclitem& item) {
  return is_avisynth_script(item.name) ? ChunkSeek::script : ChunkSeek::decoder;
}

namespace {

// key=value lines, as ffprobe writes them with -of default=nw=1.
std::optional<std::string> value_of(std::string_view text, std::string_view key) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, end - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // The line must be longer than the key for the '=' to be looked at; "key=" alone gives an
    // empty value, not none.
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=')
      return std::string(line.substr(key.size() + 1));
    at = end + 1;
  }
  return std::nullopt;
}

// "25/1", "30000/1001": above zero, else none.
std::optional<double> rate_of(const std::string& text) {
  const auto slash = text.find('/');
  if (slash == std::string::npos) return std::nullopt;
  long long top = 0, bottom = 0;
  const char* end = text.data() + text.size();
  const auto [top_end, top_error] = std::from_chars(text.data(), text.data() + slash, top);
  const auto [bottom_end, bottom_error] = std::from_chars(text.data() + slash + 1, end, bottom);
  // Both numbers must fill their side of the slash, so "25/1x" is refused, and so is "0/0".
  if (top_error != std::errc() || bottom_error != std::errc() || top_end != text.data() + slash ||
      bottom_end != end || top <= 0 || bottom <= 0)
    return std::nullopt;
  return static_cast<double>(top) / static_cast<double>(bottom);
}

// A line of `-codecs`: " DEVI.S huffyuv   HuffYUV"; "I" is intra-only.
bool intra_only_video(std::string_view codecs, std::string_view name) {
  for (std::size_t at = 0; at < codecs.size();) {
    const std::size_t end = std::min(codecs.find('\n', at), codecs.size());
    std::string_view line = codecs.substr(at, end - at);
    at = end + 1;
    while (line.starts_with(' ')) line.remove_prefix(1);
    if (line.size() < 8 || line[6] != ' ') continue;
    std::string_view rest = line.substr(7);
    while (rest.starts_with(' ')) rest.remove_prefix(1);
    if (rest.substr(0, rest.find(' ')) == name) return line[2] == 'V' && line[3] == 'I';
  }
  return false;
}

std::string seconds_text(double seconds) {
  char text[32];
  const auto [end, error] =
      std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 6);
  return error == std::errc() ? std::string(text, end) : std::string("0");
}

}  // namespace

std::optional<double> encoder_seek_rate(std::string_view source_facts, std::string_view codecs) {
  const auto format = value_of(source_facts, "format_name");
  const auto codec = value_of(source_facts, "codec_name");
  const auto rate = value_of(source_facts, "r_frame_rate");
  const auto average = value_of(source_facts, "avg_frame_rate");
  // A frame number becomes a time by one division only at a constant rate, hence the two rates
  // must agree. A missing format or average also ends here, as an empty optional equals no value.
  if (format != "avi" || !codec || !rate || rate != average) return std::nullopt;
  if (!intra_only_video(codecs, *codec)) return std::nullopt;
  return rate_of(*rate);
}

namespace {

std::string chunk_source(const eclitem& item, int item_number, int chunk, ChunkSeek seek) {
  switch (seek) {
    case ChunkSeek::script: return files::chunk_script(item.vid_file, chunk);
    case ChunkSeek::decoder: return files::chunk_pipe(item_number, chunk);
    // An empty name tells chunk_encoder_line to open the item's own source.
    case ChunkSeek::encoder:
    case ChunkSeek::ffmpeg: return {};
  }
  return {};
}

}  // namespace

ChunkFiles chunk_files(const eclitem& item, int item_number, int chunk, ChunkSeek seek) {
  ChunkFiles made;
  made.output = files::chunk_output(item.vid_file, chunk);
  made.pass_log = files::chunk_pass_log(item_number, chunk);
  made.source = chunk_source(item, item_number, chunk, seek);
  return made;
}

CommandLine chunk_encoder_line(const eclitem& item, const chunk::FrameRange& range,
                               const ChunkFiles& files, const ChunkPass& pass, EncoderTexts texts) {
  // The changes go into a copy, so the item's other settings reach build_command as they are and
  // the caller's item stays untouched.
  eclitem chunk = item;
  // -frames is encode_last + bframes: the chunk's count.
  chunk.encode_last = static_cast<std::int32_t>(range.count - item.bframes);
  chunk.name = files.source.empty() ? item.name : files.source;
  chunk.vid_file = files.output;
  // Aimed at the middle of the first frame's interval: at its very start
  // the encoder may take the frame before.
  if (pass.seek_rate && range.first > 0)
    texts.filter = "-ss " +
                   seconds_text((static_cast<double>(range.first) + 0.5) / *pass.seek_rate) +
                   (texts.filter.empty() ? "" : " " + texts.filter);
  // Without a bit rate for the pass the item's own average stays.
  if (pass.bitrate) chunk.brate_avg = static_cast<std::int32_t>(*pass.bitrate);
  // The last of a repeated option wins, so the user's own value is overruled.
  if (pass.initial_occupancy)
    texts.libav += (texts.libav.empty() ? "" : ":") + std::string("vrc_init_occupancy=") +
                   occupancy_text(*pass.initial_occupancy);
  return build_command(chunk, pass.pass, texts, files.pass_log);
}

CommandLine chunk_decoder_line(const std::string& ffmpeg, const std::string& source,
                               const chunk::FrameRange& range, const std::string& pipe) {
  // end_frame is the first frame left out: 50 frames from 100 give 100 to 150, that is frames 100
  // to 149. trim keeps the old timestamps, so setpts starts them at zero again. With no seek,
  // ffmpeg decodes everything before the chunk too.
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
  // An absolute path makes Import independent of the folder the script is opened from; if none can
  // be had, the path is used as given.
  std::error_code no_folder;
  const auto full = std::filesystem::absolute(item_script, no_folder);
  const std::string path = no_folder ? item_script : full.lexically_normal().string();
  // A quote at the end would run into the closing three. The empty text means that no script can
  // be written for this path, so callers must check for it.
  if (path.find("\"\"\"") != std::string::npos || path.find('\n') != std::string::npos ||
      path.ends_with('"'))
    return {};
  // 50 frames from 100 become "100, -50", which is frames 100 to 149.
  return "Trim(Import(\"\"\"" + path + "\"\"\"), " + std::to_string(range.first) + ", -" +
         std::to_string(range.count) + ")\n";
}

std::optional<double> lavc_value(const std::string& lavc_options, const std::string& key) {
  const std::string named = key + "=";
  const auto at = lavc_options.rfind(named);
  if (at == std::string::npos || (at > 0 && lavc_options[at - 1] != ':')) return std::nullopt;
  const char* begin = lavc_options.data() + at + named.size();
  double value = 0;
  // The number ends at the next ':' by itself, so the options after it need no cutting off.
  const auto [end, error] =
      std::from_chars(begin, lavc_options.data() + lavc_options.size(), value);
  if (error != std::errc()) return std::nullopt;
  return value;
}

double quantizer_floor(const std::string& lavc_options) {
  double lambda_floor = 2;
  // o= passes libavcodec's own options on; the last one counts.
  for (auto at = lavc_options.find("o="); at != std::string::npos;
       at = lavc_options.find("o=", at + 1)) {
    // Skips an "o=" that is only the tail of a longer option's name.
    if (at > 0 && lavc_options[at - 1] != ':') continue;
    const auto end = std::min(lavc_options.find(':', at), lavc_options.size());
    // Brought into the form lavc_value reads: "o=lmin=354,lmax=3000" becomes
    // ":lmin=354:lmax=3000", and 354 / 118 is a floor of 3.
    std::string passed = ":" + lavc_options.substr(at + 2, end - at - 2);
    std::replace(passed.begin(), passed.end(), ',', ':');
    if (const auto lmin = lavc_value(passed, "lmin")) lambda_floor = *lmin / 118;
  }
  // The higher floor wins and both start at 2, so vqmin=1 alone still gives 2; lmin has to come
  // down as well.
  return std::max(lavc_value(lavc_options, "vqmin").value_or(2), lambda_floor);
}

double initial_occupancy(const std::string& lavc_options) {
  const auto value = lavc_value(lavc_options, "vrc_init_occupancy");
  // A share of exactly 1, a full buffer, is accepted; 0 falls back to the default.
  if (!value || *value <= 0 || *value > 1) return default_occupancy;
  return *value;
}

}  // namespace kobl
