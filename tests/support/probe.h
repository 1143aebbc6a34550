#pragma once
// Shell helpers of the real-encoder tests: a command's output and
// what ffprobe sees in a stream.

#include <map>
#include <string>

namespace kobl::test {

// Standard output of a shell command.
std::string output_of(const std::string& command);

// codec_name, nb_read_frames, display_aspect_ratio and field_order of the
// first video stream, from ffprobe's key=value lines.
std::map<std::string, std::string> probe_stream(const std::string& path);

}  // namespace kobl::test
