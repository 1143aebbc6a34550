// The cut of an item into frame ranges and the automatic chunk count.

#include "encode/chunk/chunk_plan.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kobl::chunk {
namespace {

struct CutCase {
  const char* name;
  std::int64_t frames;
  int chunks;
  std::vector<FrameRange> expected;
};

TEST(CutRanges, CutsAsAskedWithinTheMinimum) {
  const CutCase cases[] = {
      {"even halves", 1500, 2, {{0, 750}, {750, 750}}},
      {"the first ranges take the odd frames", 1001, 3, {{0, 334}, {334, 334}, {668, 333}}},
      {"exactly two minimums", 500, 2, {{0, 250}, {250, 250}}},
      {"one frame short of two minimums", 499, 2, {{0, 499}}},
      {"more chunks than minimums fit", 1000, 8, {{0, 250}, {250, 250}, {500, 250}, {750, 250}}},
      {"no chunk count asked", 1500, 0, {{0, 1500}}},
      {"a negative count", 1500, -3, {{0, 1500}}},
      {"a short item", 10, 4, {{0, 10}}},
      {"no frames", 0, 2, {}},
      {"a negative frame count", -5, 2, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cut_ranges(c.frames, c.chunks), c.expected);
  }
}

// Every frame in exactly one range, in order, the lengths within one of each
// other and none below the minimum when there is more than one.
TEST(CutRanges, LosesAndRepeatsNoFrame) {
  for (const std::int64_t frames : {1, 249, 250, 499, 500, 501, 749, 1234, 100'003, 180'000}) {
    for (int chunks = 1; chunks <= 40; ++chunks) {
      SCOPED_TRACE(std::to_string(frames) + " frames in " + std::to_string(chunks));
      const auto ranges = cut_ranges(frames, chunks);
      ASSERT_FALSE(ranges.empty());
      EXPECT_LE(ranges.size(), static_cast<std::size_t>(chunks));
      std::int64_t next = 0, shortest = frames, longest = 0;
      for (const auto& range : ranges) {
        EXPECT_EQ(range.first, next);
        next = range.first + range.count;
        shortest = std::min(shortest, range.count);
        longest = std::max(longest, range.count);
      }
      EXPECT_EQ(next, frames);
      EXPECT_LE(longest - shortest, 1);
      if (ranges.size() > 1) {
        EXPECT_GE(shortest, minimum_chunk_frames);
      }
      // Fewer than asked only when one more would be too short.
      if (ranges.size() < static_cast<std::size_t>(chunks)) {
        EXPECT_LT(frames / static_cast<std::int64_t>(ranges.size() + 1), minimum_chunk_frames);
      }
    }
  }
}

TEST(AutoChunkCount, OnePerProcessorWithinTheMinimum) {
  struct Case {
    std::int64_t frames;
    int processors;
    int expected;
  };
  const Case cases[] = {
      {100'000, 8, 8}, {1500, 2, 2}, {1500, 16, 6},   {499, 4, 1},
      {500, 4, 2},     {0, 4, 1},    {100'000, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.frames) + " frames, " + std::to_string(c.processors) +
                 " processors");
    EXPECT_EQ(auto_chunk_count(c.frames, c.processors), c.expected);
  }
}

}  // namespace
}  // namespace kobl::chunk
