#pragma once
// Reads ffmpeg's statistics lines for the progress, in the shape of
// mencoder's status lines (parse_status_line), so that either can be read.

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "encode/encoder_output.h"

namespace kobl {

// The statistics line in `line`, e.g. from
// "frame=  123 fps= 45 q=5.0 size=    1024kB time=00:00:04.84 bitrate=...",
// wherever it starts in it; empty for other text. Its frame count is the
// frames encoded so far; the last line's is the whole run's.
std::optional<StatusLine> parse_ffmpeg_status_line(std::string_view line);

// EncoderOutput for ffmpeg: cuts the output into lines at CR and at LF,
// wherever the chunks end, and reads the statistics lines.
class FfmpegOutput {
 public:
  explicit FfmpegOutput(std::size_t kept_lines = 20) : kept_lines_(kept_lines) {}

  // The newest statistics line completed within `chunk`, if any.
  std::optional<StatusLine> feed(std::string_view chunk);
  // The end of the output: a last line without its end is taken too.
  std::optional<StatusLine> finish();

  // The newest other lines, oldest first, blank ones left out.
  std::vector<std::string> last_lines() const { return {kept_.begin(), kept_.end()}; }

 private:
  std::optional<StatusLine> end_line();

  static constexpr std::size_t max_line = 4096;
  std::size_t kept_lines_;
  std::string pending_;
  std::deque<std::string> kept_;
};

}  // namespace kobl
