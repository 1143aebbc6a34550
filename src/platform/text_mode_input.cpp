#include "platform/text_mode_input.h"

#include <ios>
#include <utility>

namespace kobl::platform {

// A CR that ends a block may start a CR LF pair: it is held back until the
// next block (or the end) shows what follows it.
TextModeBuffer::int_type TextModeBuffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  char* const begin = text_.data();
  std::size_t size = 0;
  while (size == 0 && !at_end_) {
    char* const raw = begin + (cr_held_ ? 1 : 0);
    const long got = read_(raw, block_size);
    // The stream takes a throw from here as a bad state: a reader can tell
    // a failed read from the end of the file.
    if (got < 0) throw std::ios_base::failure("the file could not be read");
    if (got == 0) {
      at_end_ = true;
      if (cr_held_) begin[size++] = '\r';
      cr_held_ = false;
      break;
    }
    if (cr_held_) begin[0] = '\r';
    const std::size_t end = static_cast<std::size_t>(got) + (cr_held_ ? 1 : 0);
    cr_held_ = false;
    for (std::size_t i = 0; i < end; ++i) {
      if (begin[i] == '\r' && i + 1 == end) {
        cr_held_ = true;
        break;
      }
      if (begin[i] == '\r' && begin[i + 1] == '\n') continue;
      begin[size++] = begin[i];
    }
  }
  setg(begin, begin, begin + size);
  return size == 0 ? traits_type::eof() : traits_type::to_int_type(*begin);
}

TextInputStream::TextInputStream(BlockReader read, std::function<void()> close)
    : std::istream(nullptr), buffer_(std::move(read)), close_(std::move(close)) {
  rdbuf(&buffer_);
}

TextInputStream::~TextInputStream() {
  if (close_) close_();
}

std::string crlf_text(const std::string& text) {
  std::string bytes;
  bytes.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  return bytes;
}

}  // namespace kobl::platform
