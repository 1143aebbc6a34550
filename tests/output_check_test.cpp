/*
 * Checks how an encode is judged by its output: count_pictures() counts the MPEG picture start
 * codes in a file, and output_problem() combines that count with how the passes ended. Small
 * streams are built in memory, written to a temporary folder and read back by the code under test.
 * The last test fixes the order of the judgements: a failed pass is named first, then a missing or
 * empty file, and the picture count comes last.
 */
#include "encode/output_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "support/test_support.h"

namespace kobl {
namespace {

using test::write_file;

// The length is given because the code begins with a NUL, which would end a plain C string at
// once.
const std::string code("\0\0\1\0", 4);

// The default filler holds neither 0 nor 1, so it cannot form a start code together with its
// neighbours; pictures(3) is 18 bytes with exactly three codes.
std::string pictures(int count, const std::string& between = "\x12\x34") {
  std::string stream;
  for (int i = 0; i < count; ++i) stream += code + between;
  return stream;
}

TEST(CountPictures, CountsPictureStartCodesAndNothingElse) {
  constexpr std::size_t mib = std::size_t{1} << 20;
  struct Case {
    const char* label;
    std::string bytes;
    std::uint64_t expected;
  };
  const std::string sequence_header("\0\0\1\xb3", 4);
  const std::string slice("\0\0\1\x01", 4);
  // In 00 00 01 00 00 01 00 the bytes from the fourth on look like a second code, but that zero
  // already belongs to the first, so the count is 1. For the block edge, mib - 2 filler bytes put
  // 00 00 at the end of one block and 01 00 at the start of the next.
  const Case cases[] = {
      {"empty file", "", 0},
      {"three pictures", pictures(3), 3},
      {"other start codes do not count", sequence_header + code + slice + slice + code, 2},
      {"extra zeros before the code", std::string("\0\0\0\0\0\1\0", 7), 1},
      {"codes back to back", code + code + code, 3},
      {"a code's own zero begins no second code", std::string("\0\0\1\0\0\1\0", 7), 1},
      {"a code cut short at the end", pictures(2) + std::string("\0\0\1", 3), 2},
      {"00 01 00 is no code", std::string("\x05\0\1\0", 4), 0},
      // The reader's blocks are 1 MiB: a code across their edge counts once.
      {"a code across the block edge", std::string(mib - 2, '\x55') + code + "x", 1},
      {"a code ending at the block edge", std::string(mib - 4, '\x55') + code + code, 2},
      {"a code starting at the block edge", std::string(mib, '\x55') + code, 1},
  };
  const test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    write_file(dir.file("out.m2v"), c.bytes);
    EXPECT_EQ(count_pictures(dir.file("out.m2v")), c.expected);
  }
}

TEST(CountPictures, ANameThatCannotBeReadHasNoCount) {
  const test::TempDir dir;
  EXPECT_EQ(count_pictures(dir.file("missing.m2v")), std::nullopt);
  // A folder has no count either: nullopt keeps "could not be read" apart from a readable file
  // with 0 pictures.
  EXPECT_EQ(count_pictures(dir.path().string()), std::nullopt);
}

// encode_last 100: the output may hold from 100 (a source that ends there)
// up to the -frames value, 100 + B-frames.
TEST(OutputProblem, APictureCountOutsideTheItemsFramesIsAFailedEncode) {
  struct Case {
    const char* label;
    std::int32_t encode_last, bframes;
    int pictures;
    std::optional<std::string> problem;  // after "Encoding of <vid_file> failed: "
  };
  // The lower bound is the smaller of encode_last and encode_last + bframes: with -2 B-frames it
  // is 98, so 98 passes and 97 does not. Items of 10 frames are counted, the one of 9 is not, and
  // so even 0 pictures raise no problem there.
  const Case cases[] = {
      {"exactly -frames", 100, 2, 102, std::nullopt},
      {"exactly encode_last", 100, 2, 100, std::nullopt},
      {"one short", 100, 2, 99, "the output holds 99 of 100 frames."},
      {"cut off by a full disk", 100, 2, 37, "the output holds 37 of 100 frames."},
      {"one too many", 100, 2, 103, "the output holds 103 of 100 frames."},
      {"no picture at all", 10, 0, 0, "the output holds 0 of 10 frames."},
      {"negative B-frames: -frames is the lower bound", 100, -2, 98, std::nullopt},
      {"negative B-frames: below it", 100, -2, 97, "the output holds 97 of 100 frames."},
      {"a short item is never counted", 9, 2, 0, std::nullopt},
  };
  const test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    eclitem item;
    item.encode_last = c.encode_last;
    item.bframes = c.bframes;
    item.vid_file = dir.file("out.m2v");
    // "head" keeps the file from being empty when there are no pictures; an empty file would be
    // reported as "Unable to create" before any count.
    write_file(item.vid_file, "head" + pictures(c.pictures));
    // No pass results are given, which leaves the picture count to decide alone.
    const auto problem = output_problem(item, {});
    if (c.problem)
      EXPECT_EQ(problem, "Encoding of " + item.vid_file + " failed: " + *c.problem);
    else
      EXPECT_EQ(problem, std::nullopt);
  }
}

TEST(OutputProblem, MissingEmptyAndFailedPassesComeBeforeTheCount) {
  const test::TempDir dir;
  eclitem item;
  item.encode_last = 100;
  item.bframes = 2;
  item.vid_file = dir.file("out.m2v");
  const std::string unable = "Unable to create " + item.vid_file + ". That's not good at all.";
  const std::string failed = "Encoding of " + item.vid_file + " failed: ";
  // The fields are used as: ended by itself, exit code, signal. {true, 3, 0} reads as exit code 3
  // and {false, 0, 9} as signal 9.
  const platform::ProcessEnd ok{true, 0, 0};

  EXPECT_EQ(output_problem(item, {ok, ok}), unable);
  write_file(item.vid_file, "");
  EXPECT_EQ(output_problem(item, {ok, ok}), unable);
  // The file is still empty here, yet the failed second pass is reported, as it tells more than
  // the empty file does.
  EXPECT_EQ(output_problem(item, {ok, platform::ProcessEnd{true, 3, 0}}),
            failed + "mencoder ended with exit code 3.");
  write_file(item.vid_file, pictures(102));
  // 102 pictures are a full count for 100 + 2, but they do not outweigh a first pass ended by a
  // signal; nullopt stands for a second pass without a result.
  EXPECT_EQ(output_problem(item, {platform::ProcessEnd{false, 0, 9}, std::nullopt}),
            failed + "mencoder was stopped by signal 9.");
  EXPECT_EQ(output_problem(item, {ok, ok}), std::nullopt);
}

}  // namespace
}  // namespace kobl
