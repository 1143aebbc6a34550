/*
 * Runs ffprobe and ffmpeg through the shell and turns their standard output into values a test can
 * compare. Both go through output_of(), which returns the raw bytes and does not report the exit
 * status. The thumbnails of two videos then go to frames_not_their_own(), which matches frames by
 * squared grey difference.
 */
#include "support/probe.h"

#include <cstdio>
#include <sstream>

namespace kobl::test {

std::string output_of(const std::string& command) {
  std::string text;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    text.append(buffer, got);
  ::pclose(pipe);
  return text;
}

std::map<std::string, std::string> probe_stream(const std::string& path) {
  std::istringstream lines(output_of(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=codec_name,nb_read_frames,display_aspect_ratio,field_order -of default=nw=1 '" +
      path + "'"));
  std::map<std::string, std::string> values;
  // Splits at the first '=', so a value may hold more of them; a line without one is skipped, and
  // no output gives an empty map.
  for (std::string line; std::getline(lines, line);)
    if (const auto equals = line.find('='); equals != std::string::npos)
      values[line.substr(0, equals)] = line.substr(equals + 1);
  return values;
}

std::string frame_thumbnails(const std::string& path, int width, int height) {
  // Raw grey video has one byte a pixel and no header, so frame i starts at i * width * height.
  return output_of("ffmpeg -v error -i '" + path + "' -vf scale=" + std::to_string(width) + ":" +
                   std::to_string(height) + " -f rawvideo -pix_fmt gray -");
}

namespace {

// The sum of squared differences of frame i of `a` and frame j of `b`.
double difference(const std::string& a, std::size_t i, const std::string& b, std::size_t j,
                  std::size_t frame_bytes) {
  double sum = 0;
  for (std::size_t k = 0; k < frame_bytes; ++k) {
    // Through unsigned char, because a signed char would read grey 255 as -1, next to black.
    const double d = static_cast<unsigned char>(a[i * frame_bytes + k]) -
                     static_cast<double>(static_cast<unsigned char>(b[j * frame_bytes + k]));
    sum += d * d;
  }
  return sum;
}

}  // namespace

// `frame_bytes` must not be 0, and `source` must hold at least as many whole frames as `decoded`,
// since the same indexes read both.
std::vector<std::size_t> frames_not_their_own(const std::string& decoded, const std::string& source,
                                              std::size_t frame_bytes) {
  const std::size_t frames = decoded.size() / frame_bytes;
  std::vector<std::size_t> off;
  for (std::size_t i = 0; i < frames; ++i) {
    const double own = difference(decoded, i, source, i, frame_bytes);
    // A tie counts as off: where two neighbouring source frames are identical, an exact copy has
    // difference 0 to both and is reported, so the source needs motion throughout.
    const bool before = i > 0 && difference(decoded, i, source, i - 1, frame_bytes) <= own;
    const bool after = i + 1 < frames && difference(decoded, i, source, i + 1, frame_bytes) <= own;
    if (before || after) off.push_back(i);
  }
  return off;
}

}  // namespace kobl::test
