#include "encode/chunk/chunk_plan.h"

#include <algorithm>

namespace kobl::chunk {

namespace {

// As many chunks as the item holds whole minimum lengths, at least one.
std::int64_t chunks_that_fit(std::int64_t frames) {
  return std::max<std::int64_t>(1, frames / minimum_chunk_frames);
}

}  // namespace

std::vector<FrameRange> cut_ranges(std::int64_t frames, int chunks) {
  if (frames < 1) return {};
  const std::int64_t count = std::clamp<std::int64_t>(chunks, 1, chunks_that_fit(frames));
  const std::int64_t base = frames / count;
  const std::int64_t longer = frames % count;  // the first ones get a frame more
  std::vector<FrameRange> ranges;
  std::int64_t first = 0;
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t length = base + (i < longer ? 1 : 0);
    ranges.push_back({first, length});
    first += length;
  }
  return ranges;
}

int auto_chunk_count(std::int64_t frames, int processors) {
  return static_cast<int>(std::clamp<std::int64_t>(processors, 1, chunks_that_fit(frames)));
}

}  // namespace kobl::chunk
