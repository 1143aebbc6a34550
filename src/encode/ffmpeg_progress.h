#pragma once
// Reads ffmpeg's statistics lines for the progress, in the shape of
// mencoder's status lines (parse_status_line): EncoderOutput takes either.

#include <optional>
#include <string_view>

#include "encode/encoder_output.h"

namespace kobl {

// The statistics line in `line`, e.g. from
// "frame=  123 fps= 45 q=5.0 size=    1024kB time=00:00:04.84 bitrate=...",
// wherever it starts in it; empty for other text. Its frame count is the
// frames encoded so far; the last line's is the whole run's.
std::optional<StatusLine> parse_ffmpeg_status_line(std::string_view line);

}  // namespace kobl
