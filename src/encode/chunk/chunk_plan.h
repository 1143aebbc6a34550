#pragma once
// How an item is cut into chunks that are encoded side by side.

#include <cstdint>
#include <vector>

namespace kobl::chunk {

// No chunk is shorter than this: 10 s of PAL. Shorter chunks would spend
// more on starting encoders and on their first I-frames than they gain.
inline constexpr std::int64_t minimum_chunk_frames = 250;

// Frames of an item, 0-based.
struct FrameRange {
  std::int64_t first = 0;
  std::int64_t count = 0;
  bool operator==(const FrameRange&) const = default;
};

// `chunks` ranges covering [0, frames) exactly, in order, lengths differing
// by at most one; fewer when a range would be shorter than
// minimum_chunk_frames (one when frames < 2 * minimum). Empty when frames < 1.
std::vector<FrameRange> cut_ranges(std::int64_t frames, int chunks);

// --chunks auto: one chunk per processor the process may use, as many as
// the minimum length allows; at least one.
int auto_chunk_count(std::int64_t frames, int processors);

}  // namespace kobl::chunk
