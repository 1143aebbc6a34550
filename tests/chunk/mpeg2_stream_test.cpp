// Time codes, header fields and the start code scanner at every block edge.

#include "encode/chunk/mpeg2_stream.h"

#include <gtest/gtest.h>

#include "chunk/synthetic_stream.h"

namespace kobl::chunk {
namespace {

TEST(TimeCode, CountsPicturesAtTheRate) {
  struct Case {
    std::int64_t picture;
    int base;
    bool drop;
    TimeCode expected;
  };
  const Case cases[] = {
      {0, 25, false, {false, 0, 0, 0, 0}},
      {24, 25, false, {false, 0, 0, 0, 24}},
      {25, 25, false, {false, 0, 0, 1, 0}},
      {25 * 3661 + 7, 25, false, {false, 1, 1, 1, 7}},
      {25 * 3600 * 24 + 3, 25, false, {false, 0, 0, 0, 3}},  // hours run round a day
      {1799, 30, false, {false, 0, 0, 59, 29}},
      {1800, 30, false, {false, 0, 1, 0, 0}},
      // Drop-frame: the labels ;00 and ;01 of every minute but each tenth are skipped.
      {1799, 30, true, {true, 0, 0, 59, 29}},
      {1800, 30, true, {true, 0, 1, 0, 2}},
      {17982, 30, true, {true, 0, 10, 0, 0}},
      {17981, 30, true, {true, 0, 9, 59, 29}},
      {3598, 60, true, {true, 0, 0, 59, 58}},
      {3600, 60, true, {true, 0, 1, 0, 4}},
      {1000, 25, true, {true, 0, 0, 40, 0}},  // the flag alone changes no count at 25
      {5, 0, false, {false, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.picture) + " at " + std::to_string(c.base) +
                 (c.drop ? " drop" : ""));
    EXPECT_EQ(time_code_at(c.picture, c.base, c.drop), c.expected);
  }
}

TEST(TimeCode, PacksTheHeadersBitsWithTheMarker) {
  const TimeCode code{true, 23, 59, 58, 29};
  const std::uint32_t bits = pack_time_code(code);
  EXPECT_EQ(bits, (1U << 24) | (23U << 19) | (59U << 13) | (1U << 12) | (58U << 6) | 29U);
  EXPECT_EQ(unpack_time_code(bits), code);
}

TEST(TimeCode, WritingKeepsTheOtherBitsOfTheGopHeader) {
  // closed_gop and broken_link set, the 5 reserved bits as found.
  char body[4] = {'\x00', '\x00', '\x00', '\x7F'};
  write_gop_time_code(body, {false, 1, 2, 3, 4});
  EXPECT_EQ(read_gop_time_code({body, 4}), (TimeCode{false, 1, 2, 3, 4}));
  EXPECT_EQ(body[3] & 0x7F, 0x7F);
}

TEST(SequenceHeader, RateAndBufferWithTheExtensionsHighBits) {
  test::StreamShape shape;
  shape.frame_rate_code = 4;
  shape.bit_rate = 400LL * ((5 << 18) + 1234);  // beyond the header's 18 bits
  shape.vbv_buffer_bits = 16384LL * ((2 << 10) + 7);
  shape.picture_bytes = {200};
  const std::string stream = test::synthetic_stream(shape);
  auto header = read_sequence_header(std::string_view(stream).substr(4, 8));
  ASSERT_TRUE(header);
  EXPECT_EQ(header->frame_rate_code, 4);
  EXPECT_EQ(header->bit_rate, 400 * 1234);
  apply_sequence_extension(*header, std::string_view(stream).substr(16, 6));
  EXPECT_EQ(header->bit_rate, shape.bit_rate);
  EXPECT_EQ(header->vbv_buffer_bits, shape.vbv_buffer_bits);
  EXPECT_FALSE(header->progressive_sequence);
}

TEST(SequenceHeader, RefusesCutShortOrNoRate) {
  test::StreamShape shape;
  shape.picture_bytes = {200};
  std::string stream = test::synthetic_stream(shape);
  EXPECT_FALSE(read_sequence_header(std::string_view(stream).substr(4, 7)));
  for (const int code : {0, 9, 15}) {
    stream[7] = static_cast<char>((stream[7] & 0xF0) | code);
    EXPECT_FALSE(read_sequence_header(std::string_view(stream).substr(4, 8))) << code;
  }
  EXPECT_EQ(frame_rate(3), 25.0);
  EXPECT_EQ(time_code_base(4), 30);
  EXPECT_EQ(time_code_base(1), 24);
}

// A stream's rate from its first sequence header, wherever that begins.
TEST(SequenceHeader, TheStreamsFrameRate) {
  test::StreamShape shape;
  shape.picture_bytes = {200, 100};
  shape.frame_rate_code = 4;
  const std::string stream = test::synthetic_stream(shape);
  EXPECT_NEAR(stream_frame_rate(stream), 30000.0 / 1001, 1e-9);
  EXPECT_NEAR(stream_frame_rate("junk" + stream), 30000.0 / 1001, 1e-9);
  EXPECT_EQ(stream_frame_rate(stream.substr(0, 8)), 0) << "cut short";
  EXPECT_EQ(stream_frame_rate(std::string("video\0\0\1\0", 9)), 0) << "no sequence header";
}

TEST(PictureFields, FromThePictureCodingExtension) {
  // id 8, f_codes, dc precision, structure, top_first, ..., repeat_first_field at bit 30.
  auto extension = [](int structure, bool top_first, bool repeat) {
    std::string body(5, '\0');
    body[0] = '\x8F';
    body[2] = static_cast<char>(structure);
    body[3] = static_cast<char>((top_first ? 0x80 : 0) | (repeat ? 0x02 : 0));
    return body;
  };
  EXPECT_EQ(picture_fields(extension(3, true, false), false), 2);
  EXPECT_EQ(picture_fields(extension(3, true, true), false), 3);
  EXPECT_EQ(picture_fields(extension(1, true, false), false), 1);
  EXPECT_EQ(picture_fields(extension(3, true, true), true), 6);
  EXPECT_EQ(picture_fields(extension(3, false, true), true), 4);
  EXPECT_FALSE(picture_fields(std::string_view("\x1F\0\0\0\0", 5), false));  // a sequence extension
}

struct Seen {
  std::uint64_t offset;
  std::uint8_t code;
  std::string body;
  bool operator==(const Seen&) const = default;
};

// The codes seen and the bytes released when the stream comes in blocks of `block`.
std::pair<std::vector<Seen>, std::string> scan(std::string_view stream, std::size_t block) {
  std::vector<Seen> seen;
  std::string released;
  StartCodeScanner scanner(
      [&seen](const StartCodeScanner::Found& found) {
        seen.push_back({found.offset, found.code, std::string(found.body_view())});
        // Drop every sequence end code and mark each GOP header.
        if (found.code == gop_code && found.body_size > 0) found.body[0] = 'G';
        return found.code == sequence_end_code ? StartCodeScanner::Action::drop
                                               : StartCodeScanner::Action::keep;
      },
      [&released](std::string_view bytes) { released.append(bytes); });
  for (std::size_t at = 0; at < stream.size(); at += block) scanner.feed(stream.substr(at, block));
  scanner.finish();
  EXPECT_EQ(scanner.bytes_fed(), stream.size());
  return {seen, released};
}

TEST(StartCodeScanner, TheSameAtEveryBlockEdge) {
  test::StreamShape shape;
  shape.gop_length = 2;
  shape.picture_bytes = {80, 30, 75, 31};
  // A sequence end code in the middle, zeros before a code, a stream that
  // ends in a code without its whole body.
  const std::string stream = test::synthetic_stream(shape) + std::string("\0\0\0\0\1\xB7", 6) +
                             test::synthetic_stream(shape) + std::string("\0\0\1\xB8\x12", 5);
  const auto [whole_seen, whole_released] = scan(stream, stream.size());
  // Per stream: 6 codes before each of 2 GOP pictures, 3 for the others, the end.
  ASSERT_EQ(whole_seen.size(), 2u * (2 * 6 + 2 * 3 + 1) + 2);
  EXPECT_EQ(whole_seen.back(), (Seen{stream.size() - 5, gop_code, "\x12"}));
  EXPECT_EQ(whole_released.size(), stream.size() - 3 * 4);  // the end codes
  EXPECT_EQ(test::start_code_count(whole_released, sequence_end_code), 0);
  EXPECT_EQ(whole_released.substr(whole_released.size() - 5), std::string("\0\0\1\xB8G", 5));
  for (std::size_t block = 1; block <= 24; ++block) {
    SCOPED_TRACE("blocks of " + std::to_string(block));
    const auto [seen, released] = scan(stream, block);
    EXPECT_EQ(seen, whole_seen);
    EXPECT_EQ(released, whole_released);
  }
}

TEST(StartCodeScanner, AStreamEndingInAPrefixHasNoCodeThere) {
  const auto [seen, released] = scan(std::string("\xAA\0\0\1", 4), 1);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(released, std::string("\xAA\0\0\1", 4));
}

}  // namespace
}  // namespace kobl::chunk
