// The buffer model over made-to-measure streams: where a picture takes more
// than the buffer holds, and what the chunk before a join leaves.

#include "encode/chunk/vbv_check.h"

#include <gtest/gtest.h>

#include <cmath>

#include "chunk/synthetic_stream.h"
#include "platform/mapped_file.h"
#include "support/test_support.h"

namespace kobl::chunk {
namespace {

using test::pictures_of;

// 25 pictures a second at 8 Mbit/s: 320,000 bits (40,000 bytes) come in
// between two pictures; the buffer holds 1,835,008 bits (229,376 bytes).
constexpr double buffer_bits = 1835008;

std::vector<std::int64_t> operator+(std::vector<std::int64_t> a,
                                    const std::vector<std::int64_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string stream_of(std::vector<std::int64_t> sizes) {
  test::StreamShape shape;
  shape.picture_bytes = std::move(sizes);
  shape.end_code = false;  // its bytes would count to the last picture
  return test::synthetic_stream(shape);
}

struct VbvCase {
  const char* name;
  std::vector<std::int64_t> pictures;
  double initial_occupancy;
  std::vector<std::int64_t> joins;
  std::optional<std::int64_t> first_underflow;
  std::vector<double> fullness_at;
};

TEST(CheckVbv, FindsTheFirstPictureTheBufferCannotHold) {
  const VbvCase cases[] = {
      {"steady below the rate", pictures_of(100, 30000), 0.9, {0, 50}, std::nullopt, {0.9, 1.0}},
      {"a first picture above the start", {215000}, 0.9, {}, 0, {}},
      {"a first picture just within", {206000}, 0.9, {}, std::nullopt, {}},
      // Each 60,000-byte picture drains 160,000 bits more than comes in:
      // 1,651,507 - 8 x 160,000 < 480,000 before picture 8.
      {"a run of large pictures",
       pictures_of(20, 60000),
       0.9,
       {8},
       8,
       {(0.9 * buffer_bits - 8 * 160000) / buffer_bits}},
      {"the same run from a full buffer", pictures_of(9, 60000), 1.0, {}, std::nullopt, {}},
      {"a join past the end", pictures_of(3, 1000), 0.5, {3, 99}, std::nullopt, {0.0, 0.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const VbvReport report = check_vbv(stream_of(c.pictures), c.initial_occupancy, c.joins);
    EXPECT_EQ(report.first_underflow, c.first_underflow);
    ASSERT_EQ(report.fullness_at.size(), c.fullness_at.size());
    for (std::size_t i = 0; i < c.fullness_at.size(); ++i)
      EXPECT_NEAR(report.fullness_at[i], c.fullness_at[i], 1e-9) << "join " << i;
    EXPECT_EQ(report.lowest_fullness < 0, report.first_underflow.has_value());
  }
}

// Two chunks that each pass on their own from the assumed 0.9: joined, the
// second starts where the first left the buffer.
TEST(CheckVbv, AJoinUnderflowsWhereTheChunkBeforeLeftTooLittle) {
  const auto ends_hard = pictures_of(10, 20000) + pictures_of(6, 60000);
  const auto ends_easy = pictures_of(16, 20000);
  const auto starts_big = std::vector<std::int64_t>{200000} + pictures_of(11, 20000);
  const std::string later = stream_of(starts_big);
  ASSERT_FALSE(check_vbv(stream_of(ends_hard), 0.9, {}).first_underflow);
  ASSERT_FALSE(check_vbv(later, 0.9, {}).first_underflow);

  struct Case {
    const char* name;
    std::vector<std::int64_t> before;
    std::optional<std::int64_t> first_underflow;
    double fullness_at_join;
  };
  const Case cases[] = {
      // Full after the small pictures, then 6 x 160,000 bits drained.
      {"after a hard end", ends_hard, 16, (buffer_bits - 6 * 160000) / buffer_bits},
      {"after an easy end", ends_easy, std::nullopt, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::ChunkFiles files({stream_of(c.before), later});
    ASSERT_EQ(files.join(), std::nullopt);
    const VbvReport report = check_vbv(test::read_file(files.joined()), 0.9, {16});
    EXPECT_EQ(report.first_underflow, c.first_underflow);
    ASSERT_EQ(report.fullness_at.size(), 1u);
    // The joined stream's end code adds 32 bits to the last picture only.
    EXPECT_NEAR(report.fullness_at[0], c.fullness_at_join, 1e-9);
  }
}

TEST(CheckVbv, TheGivenModelRatherThanTheHeaders) {
  const std::string stream = stream_of(pictures_of(20, 60000));
  // At 12 Mbit/s 480,000 bits come in per picture: the run never drains.
  EXPECT_FALSE(check_vbv(stream, 0.9, {}, {1835008, 12'000'000}).first_underflow);
  // A smaller buffer underflows sooner.
  EXPECT_EQ(check_vbv(stream, 0.9, {}, {1'000'000, 8'000'000}).first_underflow, 3);
}

// The item run checks its joined output mapped, not read: a stream of
// several MiB gives the report it gives in memory, with the headers' model
// or a given one (a file that cannot be mapped: tests/mapped_file_test).
TEST(CheckVbv, AMappedOutputAsInMemory) {
  test::TempDir dir;
  const auto sizes = std::vector<std::int64_t>{100000} + pictures_of(100, 61000);
  const std::string stream = stream_of(sizes);
  ASSERT_GT(stream.size(), std::size_t{3} << 20);
  test::write_file(dir.file("s.m2v"), stream);
  const std::vector<std::int64_t> joins = {1, 99};
  const VbvReport memory = check_vbv(stream, 0.9, joins);
  const auto mapped = platform::MappedFile::open(dir.file("s.m2v"));
  ASSERT_TRUE(mapped);
  const VbvReport file = check_vbv(mapped->bytes(), 0.9, joins);
  EXPECT_EQ(file.first_underflow, memory.first_underflow);
  EXPECT_EQ(file.lowest_fullness, memory.lowest_fullness);
  EXPECT_EQ(file.fullness_at, memory.fullness_at);
  ASSERT_TRUE(memory.first_underflow);  // the run drains the buffer
  EXPECT_FALSE(check_vbv(mapped->bytes(), 0.9, {}, {1835008, 12'800'000}).first_underflow);
}

TEST(CheckVbv, AStreamWithoutAHeaderCannotBeChecked) {
  const VbvReport report = check_vbv("no stream at all", 0.9, {0, 4});
  EXPECT_EQ(report.first_underflow, 0);
  EXPECT_EQ(report.fullness_at, (std::vector<double>{0.0, 0.0}));
}

}  // namespace
}  // namespace kobl::chunk
