// Chunk streams joined: time codes run on, one sequence end code, the same
// bytes otherwise; the file join leaves the output as it was on failure.

#include "encode/chunk/stream_join.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <filesystem>

#include "chunk/synthetic_stream.h"
#include "encode/chunk/mpeg2_stream.h"
#include "support/test_support.h"

namespace kobl::chunk {
namespace {

namespace fs = std::filesystem;
using test::StreamShape;
using test::synthetic_stream;

// Takes the chunks through real files: they are written to a temporary folder, joined there and
// the result is read back. A problem is recorded as a failure that does not stop the test, and the
// empty string returned then stands for the missing stream.
std::string joined_or_fail(const std::vector<std::string>& chunks) {
  const test::ChunkFiles files(chunks);
  if (const auto problem = files.join()) {
    ADD_FAILURE() << *problem;
    return {};
  }
  return test::read_file(files.joined());
}

// Counts picture start codes. The 0xAA filler holds no zero byte, so it cannot add one by chance.
std::int64_t pictures_in(const std::string& stream) {
  return test::start_code_count(stream, picture_code);
}

// Each GOP header's time code, in order.
std::vector<TimeCode> gop_time_codes(std::string_view stream) {
  std::vector<TimeCode> codes;
  StartCodeScanner scanner([&codes](const StartCodeScanner::Found& found) {
    if (found.code == gop_code) codes.push_back(read_gop_time_code(found.body_view()));
    return StartCodeScanner::Action::keep;
  });
  scanner.feed(stream);
  scanner.finish();
  return codes;
}

// The size depends on the picture's index alone, so a chunk that starts at picture 24 gets the
// same sizes as pictures 24 onwards of the whole encode. Sizes run from 60 to 109: index 0 gives
// 60, index 1 gives 97 and index 2 gives 84. Even 60 leaves room for the 51 bytes of headers that
// a picture at the start of a GOP needs.
std::vector<std::int64_t> sizes_from(std::int64_t first, std::int64_t count) {
  std::vector<std::int64_t> sizes;
  for (std::int64_t i = first; i < first + count; ++i) sizes.push_back(60 + (i * 37) % 50);
  return sizes;
}

StreamShape shape_of(int frame_rate_code, bool drop, int gop, std::vector<std::int64_t> sizes) {
  StreamShape shape;
  shape.frame_rate_code = frame_rate_code;
  shape.drop_frame = drop;
  shape.gop_length = gop;
  shape.picture_bytes = std::move(sizes);
  return shape;
}

// Chunks cut at GOP edges, each encoded with time codes from zero, join into
// the very bytes of the whole encode.
TEST(JoinStreams, ChunksCutAtGopsMakeTheWholeStreamByteForByte) {
  struct Case {
    const char* name;
    int frame_rate_code;
    bool drop;
    int gop;
    std::vector<std::int64_t> chunk_pictures;
  };
  // Chunk lengths are multiples of the GOP length, because an encode of the whole starts its GOPs
  // at the same pictures only then. The drop-frame cases put a join where numbers are skipped or
  // kept: picture 1800 is the first of minute one and is labelled with picture 2, while ten
  // minutes hold 1800 + 9 x 1798 = 17982 pictures, so the last GOP, at 17976 + 6, begins exactly
  // at ten minutes with no number skipped.
  const Case cases[] = {
      {"PAL, two chunks", 3, false, 12, {24, 36}},
      {"PAL, one chunk", 3, false, 15, {45}},
      {"film, three chunks", 1, false, 12, {36, 12, 48}},
      {"NTSC drop-frame across a minute", 4, true, 18, {1800, 18, 36}},
      {"NTSC drop-frame across ten minutes", 4, true, 6, {17976, 12}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> chunks;
    std::int64_t first = 0;
    // first runs on over the chunks, so the sizes continue across a join while synthetic_stream
    // starts the time codes again from zero. After the loop it holds the picture count of the
    // whole.
    for (const std::int64_t count : c.chunk_pictures) {
      chunks.push_back(
          synthetic_stream(shape_of(c.frame_rate_code, c.drop, c.gop, sizes_from(first, count))));
      first += count;
    }
    const std::string whole =
        synthetic_stream(shape_of(c.frame_rate_code, c.drop, c.gop, sizes_from(0, first)));
    const std::string joined = joined_or_fail(chunks);
    // Compared inside EXPECT_TRUE so that a mismatch prints the two sizes and not two long binary
    // strings.
    EXPECT_TRUE(joined == whole) << "sizes " << joined.size() << " and " << whole.size();
    EXPECT_EQ(pictures_in(joined), first);
  }
}

// Cut inside a GOP: the later chunk's GOPs count on from the pictures
// before them; nothing but the 25 time code bits changes.
TEST(JoinStreams, OnlyTheTimeCodeBitsChange) {
  // The GOPs of a begin at pictures 0 and 12. Those of b begin at its own 0 and 12, which are 16
  // and 28 in the joined stream; at 25 a second, 28 is one second and 3 pictures.
  const std::string a = synthetic_stream(shape_of(3, false, 12, sizes_from(0, 16)));
  const std::string b = synthetic_stream(shape_of(3, false, 12, sizes_from(16, 14)));
  const std::string joined = joined_or_fail({a, b});
  EXPECT_EQ(
      gop_time_codes(joined),
      (std::vector<TimeCode>{
          {false, 0, 0, 0, 0}, {false, 0, 0, 0, 12}, {false, 0, 0, 0, 16}, {false, 0, 0, 1, 3}}));
  const std::string plain = a.substr(0, a.size() - 4) + b;  // one end code, time codes as encoded
  ASSERT_EQ(joined.size(), plain.size());
  std::size_t changed_bits = 0;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    // The cast brings the result back to one byte. Without it a negative int would carry its sign
    // bits along and the bit count below would be too high.
    const unsigned difference = static_cast<unsigned char>(joined[i] ^ plain[i]);
    if (difference == 0) continue;
    // Finds the last GOP start code at or before the changed byte. The header's four bytes follow
    // at gop + 4 to gop + 7, and the 25 time code bits fill the first three and the top bit of the
    // fourth. The mask 0x7F therefore picks out the seven bits that have to stay. The length is
    // given because the zero bytes would end a plain C string.
    const std::size_t gop = plain.rfind(std::string("\0\0\1\xB8", 4), i);
    ASSERT_NE(gop, std::string::npos) << "byte " << i;
    ASSERT_LT(i, gop + 8) << "byte " << i;  // inside the GOP header's 4 bytes
    if (i == gop + 7) {
      EXPECT_EQ(difference & 0x7F, 0u) << "closed_gop, broken_link or reserved bits";
    }
    changed_bits += static_cast<std::size_t>(std::popcount(difference));
  }
  // The loop would also pass if nothing had been rewritten; b's GOPs have to differ from their
  // codes as encoded.
  EXPECT_GT(changed_bits, 0u);
  EXPECT_EQ(pictures_in(joined), 30);
}

// The chunks cover an end code that is missing, one in the middle of a chunk and one at a chunk's
// end. Their 12, 24 and 12 pictures make 48, and the last GOP begins at picture 36, which is one
// second and 11 pictures at 25 a second.
TEST(JoinStreams, ExactlyOneSequenceEndAtTheVeryEnd) {
  StreamShape no_end = shape_of(3, false, 12, sizes_from(0, 12));
  no_end.end_code = false;
  const std::string a = synthetic_stream(no_end);
  const std::string b =
      synthetic_stream(shape_of(3, false, 12, sizes_from(0, 12))) +
      synthetic_stream(shape_of(3, false, 12, sizes_from(0, 12)));  // an end inside
  const std::string joined = joined_or_fail({a, b, a});
  EXPECT_EQ(test::start_code_count(joined, sequence_end_code), 1);
  EXPECT_EQ(joined.substr(joined.size() - 4), std::string("\0\0\1\xB7", 4));
  EXPECT_EQ(pictures_in(joined), 48);
  EXPECT_EQ(gop_time_codes(joined).back(), (TimeCode{false, 0, 0, 1, 11}));
}

// The chunk named, and what is wrong with it; no output is made.
TEST(JoinStreams, RefusesAChunkItCannotRead) {
  const std::string good = synthetic_stream(shape_of(3, false, 12, sizes_from(0, 12)));
  const std::string ntsc = synthetic_stream(shape_of(4, false, 12, sizes_from(0, 12)));
  std::string no_rate = good;
  // Byte 7 follows the start code and the two 12-bit picture dimensions. Its low four bits are the
  // frame rate code, and clearing them gives 0, which names no rate.
  no_rate[7] = static_cast<char>(no_rate[7] & 0xF0);
  StreamShape empty_shape = shape_of(3, false, 12, {});
  // The GOP header's last two bytes gone: the picture's code begins inside it.
  std::string overlapped = good;
  // The sequence header takes 12 bytes and its extension 10, so the GOP start code is at 22 and
  // its four bytes are at 26 to 29. Bytes 28 and 29 go.
  overlapped.erase(12 + 10 + 6, 2);
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    // Index of the chunk that the message has to name, which is not the first where a good chunk
    // comes before it.
    std::size_t chunk;
    const char* reason;
  };
  // The cut points follow the header sizes: offset 30 is the first picture's start code, 9 lies
  // inside the sequence header and 28 leaves two of the GOP header's four bytes. A shape without
  // pictures gives a stream of nothing but the end code, so its first start code is no sequence
  // header.
  const Case cases[] = {
      {"text", {good, "not a stream"}, 1, "it holds no picture"},
      {"a picture before any sequence header",
       {good.substr(12 + 10 + 8)},
       0,
       "it does not begin with a sequence header"},
      {"another frame rate", {good, ntsc}, 1, "its frame rate differs from the first chunk's"},
      {"a frame rate code of no rate",
       {no_rate},
       0,
       "a sequence header is cut short or names no frame rate"},
      {"cut inside the sequence header",
       {good, good.substr(0, 9)},
       1,
       "a sequence header is cut short or names no frame rate"},
      {"cut inside the GOP header", {good.substr(0, 12 + 10 + 6)}, 0, "a GOP header is cut short"},
      {"a start code inside the GOP header", {good, overlapped}, 1, "a GOP header is cut short"},
      {"headers only",
       {synthetic_stream(empty_shape)},
       0,
       "it does not begin with a sequence header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::ChunkFiles files(c.chunks);
    EXPECT_EQ(files.join(),
              "The chunk " + files.chunk(c.chunk) + " cannot be joined: " + c.reason + ".");
    EXPECT_FALSE(fs::exists(files.joined()));
  }
}

std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // A directory is listed in no particular order, so the names are sorted before they are
  // compared.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(JoinFiles, WritesTheJoinedStreamOverTheOutput) {
  test::TempDir dir;
  test::write_file(dir.file("c0.m2v"), synthetic_stream(shape_of(3, false, 12, sizes_from(0, 24))));
  test::write_file(dir.file("c1.m2v"),
                   synthetic_stream(shape_of(3, false, 12, sizes_from(24, 36))));
  test::write_file(dir.file("out.m2v"), "an older output");
  EXPECT_EQ(join_files({dir.file("c0.m2v"), dir.file("c1.m2v")}, dir.file("out.m2v")),
            std::nullopt);
  EXPECT_TRUE(test::read_file(dir.file("out.m2v")) ==
              synthetic_stream(shape_of(3, false, 12, sizes_from(0, 60))));
  EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{"c0.m2v", "c1.m2v", "out.m2v"}));
}

// Whatever fails, the output stays as it was and nothing is left beside it.
TEST(JoinFiles, FailureLeavesTheOutputAsItWas) {
  test::TempDir dir;
  const std::string good = synthetic_stream(shape_of(3, false, 12, sizes_from(0, 12)));
  test::write_file(dir.file("good.m2v"), good);
  test::write_file(dir.file("text.m2v"), "not a stream");
  fs::create_directory(dir.file("folder.m2v"));
  // The system's reason follows the message where the system refused.
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::string output;
    std::string message;
    // True where the message goes on with the system's own words, which differ between systems;
    // the test then compares the beginning alone.
    bool system_reason;
  };
  const std::string chunk = "The chunk ", joined = "The joined stream ";
  const Case cases[] = {
      {"a chunk is missing",
       {dir.file("good.m2v"), dir.file("gone.m2v")},
       dir.file("out.m2v"),
       chunk + dir.file("gone.m2v") + " cannot be joined: ",
       true},
      {"a chunk is no stream",
       {dir.file("good.m2v"), dir.file("text.m2v")},
       dir.file("out.m2v"),
       chunk + dir.file("text.m2v") + " cannot be joined: it holds no picture.",
       false},
      {"a chunk is a folder",
       {dir.file("folder.m2v")},
       dir.file("out.m2v"),
       chunk + dir.file("folder.m2v") + " cannot be joined: ",
       true},
      {"no chunk",
       {},
       dir.file("out.m2v"),
       joined + dir.file("out.m2v") + " cannot be written: there is no chunk to join.",
       false},
      {"the output's folder is missing",
       {dir.file("good.m2v")},
       dir.file("gone/out.m2v"),
       joined + dir.file("gone/out.m2v") + " cannot be written: ",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written afresh for each case, so that damage done by one does not show up as a failure of
    // the next.
    test::write_file(dir.file("out.m2v"), "an older output");
    const auto message = join_files(c.chunks, c.output);
    ASSERT_TRUE(message);
    if (c.system_reason) {
      EXPECT_TRUE(message->starts_with(c.message)) << *message;
      // More than two characters have to follow the beginning, so a bare full stop does not pass
      // for a reason.
      EXPECT_GT(message->size(), c.message.size() + 2) << *message;
    } else {
      EXPECT_EQ(*message, c.message);
    }
    EXPECT_EQ(test::read_file(dir.file("out.m2v")), "an older output");
    // The full list also shows that the missing folder "gone" was not created to hold the output.
    EXPECT_EQ(folder_names(dir.path()),
              (std::vector<std::string>{"folder.m2v", "good.m2v", "out.m2v", "text.m2v"}));
  }
}

}  // namespace
}  // namespace kobl::chunk
