#pragma once
// Shell helpers of the real-encoder tests: a command's output, what
// ffprobe sees in a stream, and whether a stream's frames are its source's.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace kobl::test {

// Standard output of a shell command.
std::string output_of(const std::string& command);

// codec_name, nb_read_frames, display_aspect_ratio and field_order of the
// first video stream, from ffprobe's key=value lines.
std::map<std::string, std::string> probe_stream(const std::string& path);

// Small grey pictures of every frame of a video, `width` x `height` bytes
// each, by ffmpeg, for telling frames apart.
std::string frame_thumbnails(const std::string& path, int width, int height);

// The frames of `decoded` that are not nearer to the source frame of their
// own number than to the frames beside it: a frame lost, repeated or off by
// one. Both are frame_thumbnails() of `frame_bytes` a frame, of one length.
std::vector<std::size_t> frames_not_their_own(const std::string& decoded, const std::string& source,
                                              std::size_t frame_bytes);

}  // namespace kobl::test
