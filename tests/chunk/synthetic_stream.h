#pragma once
// Small MPEG-2 video streams made to measure: the headers a real one has
// (sequence header and extension, GOP header, picture header and coding
// extension, one slice) around filler, each picture exactly as long as asked.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace kobl::test {

struct StreamShape {
  int frame_rate_code = 3;                  // 25 a second
  std::int64_t bit_rate = 8'000'000;        // bit/s, a multiple of 400
  std::int64_t vbv_buffer_bits = 1835008;   // a multiple of 16384
  int gop_length = 12;                      // a sequence header and a GOP header every so many
  bool drop_frame = false;                  // the time codes' flag
  std::vector<std::int64_t> picture_bytes;  // each picture with the headers before it
  bool end_code = true;                     // a sequence end code at the end
};

// The headers of a picture that begins a GOP, and of any other.
inline constexpr std::int64_t gop_picture_overhead = 12 + 10 + 8 + 8 + 9 + 4;
inline constexpr std::int64_t picture_overhead = 8 + 9 + 4;

// The stream, time codes counted from its own first picture as an encoder
// writes them.
std::string synthetic_stream(const StreamShape& shape);

// `count` pictures of `bytes` each.
std::vector<std::int64_t> pictures_of(std::int64_t count, std::int64_t bytes);

// How often `code` (00 00 01 code) occurs in a stream.
std::int64_t start_code_count(const std::string& stream, unsigned char code);

// Chunk streams as an item's chunk outputs: files of a folder of their own,
// joined there by join_files as the item run joins them.
class ChunkFiles {
 public:
  explicit ChunkFiles(const std::vector<std::string>& chunks);
  std::string chunk(std::size_t index) const { return paths_.at(index); }
  std::string joined() const { return dir_.file("joined.m2v"); }
  // join_files's problem, if any.
  std::optional<std::string> join() const;

 private:
  TempDir dir_;
  std::vector<std::string> paths_;
};

}  // namespace kobl::test
