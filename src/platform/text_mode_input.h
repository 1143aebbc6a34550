#pragma once
// Text mode shared by both systems: a stream buffer over a raw block reader
// that turns each CR LF pair into LF, also across block edges, and the
// bytes that a text is written as. Only platform code includes this.

#include <array>
#include <cstddef>
#include <functional>
#include <istream>
#include <memory>
#include <streambuf>
#include <string>

namespace kobl::platform {

// Reads up to `size` bytes into `buffer`: the count, 0 at the end, or a
// negative value on a read error (which puts the stream in its bad state).
using BlockReader = std::function<long(char* buffer, std::size_t size)>;

class TextModeBuffer : public std::streambuf {
 public:
  explicit TextModeBuffer(BlockReader read) : read_(std::move(read)) {}

 protected:
  int_type underflow() override;

 private:
  static constexpr std::size_t block_size = std::size_t{64} * 1024;
  BlockReader read_;
  std::array<char, block_size + 1> text_{};  // one more for a held-back CR
  bool cr_held_ = false;                     // a block ended in CR
  bool at_end_ = false;
};

// An input stream that owns its buffer and the closer of the file under it.
class TextInputStream : public std::istream {
 public:
  TextInputStream(BlockReader read, std::function<void()> close);
  ~TextInputStream() override;
  TextInputStream(const TextInputStream&) = delete;
  TextInputStream& operator=(const TextInputStream&) = delete;

 private:
  TextModeBuffer buffer_;
  std::function<void()> close_;
};

// The bytes of `text` in text mode: each LF goes out as CR LF.
std::string crlf_text(const std::string& text);

}  // namespace kobl::platform
