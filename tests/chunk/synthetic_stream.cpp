/*
 * Builds small MPEG-2 streams bit by bit and joins them through files. For each picture,
 * synthetic_stream puts sequence and GOP headers first where a GOP begins, then fills the picture
 * up so that all of it together has the requested size. The headers come from a bit writer that is
 * filled field by field and emptied once. Time codes are made with the chunk code's own functions,
 * from the number of pictures before the GOP. ChunkFiles writes such streams to a temporary folder
 * in the order in which they are to be joined.
 */
#include "chunk/synthetic_stream.h"

#include <algorithm>
#include <stdexcept>

#include "encode/chunk/mpeg2_stream.h"
#include "encode/chunk/stream_join.h"

namespace kobl::test {

namespace {

// Writes values most significant bit first.
class BitWriter {
 public:
  // A new zero byte is begun at every eighth bit, so an unfinished last byte is padded with zeros:
  // put(5, 3) alone gives 0xA0. Bits of value above the given width are dropped.
  void put(std::uint64_t value, int bits) {
    for (int bit = bits - 1; bit >= 0; --bit) {
      if (used_ % 8 == 0) bytes_.push_back('\0');
      if ((value >> bit) & 1U)
        bytes_.back() = static_cast<char>(bytes_.back() | (0x80 >> (used_ % 8)));
      ++used_;
    }
  }
  // Ends the use of a writer: the bytes are moved out but used_ keeps its count, so a later put
  // could reach for a last byte that is gone.
  std::string take() { return std::move(bytes_); }

 private:
  std::string bytes_;
  int used_ = 0;
};

std::string start_code(unsigned char code) {
  return std::string("\0\0\1", 3) + static_cast<char>(code);
}

std::string sequence_headers(const StreamShape& shape) {
  BitWriter header;
  header.put(720, 12), header.put(576, 12), header.put(3, 4), header.put(shape.frame_rate_code, 4);
  // Rate and buffer size are split: the low bits go here and the high bits into the extension.
  // 8,000,000 / 400 = 20000 fits in the low 18 bits, so its high part is 0.
  header.put(static_cast<std::uint64_t>(shape.bit_rate / 400) & 0x3FFFF, 18), header.put(1, 1);
  header.put(static_cast<std::uint64_t>(shape.vbv_buffer_bits / 16384) & 0x3FF, 10);
  header.put(0, 1), header.put(0, 1), header.put(0, 1);  // constrained, no matrices
  BitWriter extension;
  extension.put(1, 4), extension.put(0x48, 8), extension.put(0, 1), extension.put(1, 2);
  extension.put(0, 2), extension.put(0, 2);
  extension.put(static_cast<std::uint64_t>(shape.bit_rate / 400) >> 18, 12), extension.put(1, 1);
  extension.put(static_cast<std::uint64_t>(shape.vbv_buffer_bits / 16384) >> 10, 8);
  extension.put(0, 1), extension.put(0, 2), extension.put(0, 5);
  return start_code(0xB3) + header.take() + start_code(0xB5) + extension.take();
}

std::string gop_header(const StreamShape& shape, std::int64_t pictures_before) {
  const auto code = chunk::time_code_at(
      pictures_before, chunk::time_code_base(shape.frame_rate_code), shape.drop_frame);
  BitWriter gop;
  gop.put(chunk::pack_time_code(code), 25), gop.put(1, 1), gop.put(0, 1), gop.put(0, 5);
  return start_code(0xB8) + gop.take();
}

std::string picture(std::int64_t index_in_gop, std::int64_t bytes_left) {
  BitWriter header;
  header.put(static_cast<std::uint64_t>(index_in_gop) & 0x3FF, 10);
  header.put(index_in_gop == 0 ? 1 : 2, 3), header.put(0xFFFF, 16), header.put(0, 3);
  BitWriter extension;  // a top-first frame picture
  extension.put(8, 4), extension.put(0xFFFF, 16), extension.put(0, 2), extension.put(3, 2);
  extension.put(1, 1), extension.put(0, 7);                       // top first, no repeated field
  extension.put(1, 1), extension.put(0, 1), extension.put(0, 5);  // progressive frame
  std::string coded =
      start_code(0x00) + header.take() + start_code(0xB5) + extension.take() + start_code(0x01);
  // The headers take 21 bytes. Fewer left would make the unsigned subtraction below wrap to a huge
  // length; exactly 21 means no filler.
  if (bytes_left < static_cast<std::int64_t>(coded.size()))
    throw std::invalid_argument("a picture too short for its headers");
  coded.append(static_cast<std::size_t>(bytes_left) - coded.size(), '\xAA');
  return coded;
}

}  // namespace

std::string synthetic_stream(const StreamShape& shape) {
  std::string stream;
  const auto& sizes = shape.picture_bytes;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const auto n = static_cast<std::int64_t>(i);
    // gop_length must not be zero, as it divides here.
    const std::int64_t in_gop = n % shape.gop_length;
    // The 30 bytes of headers count towards the picture: with a size of 60, picture() is left 30
    // to fill.
    std::string headers = in_gop == 0 ? sequence_headers(shape) + gop_header(shape, n) : "";
    stream += headers + picture(in_gop, sizes[i] - static_cast<std::int64_t>(headers.size()));
  }
  if (shape.end_code) stream += start_code(0xB7);
  return stream;
}

std::vector<std::int64_t> pictures_of(std::int64_t count, std::int64_t bytes) {
  return std::vector<std::int64_t>(static_cast<std::size_t>(count), bytes);
}

std::int64_t start_code_count(const std::string& stream, unsigned char code) {
  const std::string needle = start_code(code);
  std::int64_t count = 0;
  for (std::size_t at = stream.find(needle); at != std::string::npos;
       at = stream.find(needle, at + 4))
    ++count;
  return count;
}

ChunkFiles::ChunkFiles(const std::vector<std::string>& chunks) {
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    paths_.push_back(dir_.file("chunk" + std::to_string(i) + ".m2v"));
    write_file(paths_.back(), chunks[i]);
  }
}

std::optional<std::string> ChunkFiles::join() const { return chunk::join_files(paths_, joined()); }

}  // namespace kobl::test
