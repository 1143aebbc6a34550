// Text-mode input on Windows: the file is read a block at a time and each
// CR LF pair handed on as one LF; a lone CR stays, also at a block's edge.

#include <algorithm>
#include <ios>
#include <istream>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32.h"

namespace kobl::platform {

namespace {

constexpr DWORD block_size = 64 * 1024;

class TextInputBuffer : public std::streambuf {
 public:
  explicit TextInputBuffer(win32::Handle file) : file_(std::move(file)), raw_(block_size) {}

 protected:
  int_type underflow() override {
    while (gptr() == egptr())
      if (!fill()) return traits_type::eof();
    return traits_type::to_int_type(*gptr());
  }

 private:
  // The next block's text; false at the end. A read error throws, which the
  // stream turns into its bad state.
  bool fill() {
    if (at_end_) return false;
    DWORD got = 0;
    if (!win32::read_at(file_.get(), raw_.data(), block_size, offset_, got))
      throw std::ios_base::failure(win32::error_text(::GetLastError()));
    offset_ += got;
    text_.clear();
    if (got == 0) {
      at_end_ = true;
      if (held_cr_) text_ += '\r';  // a CR that ends the file is a lone one
    } else {
      convert(got);
    }
    setg(text_.data(), text_.data(), text_.data() + text_.size());
    return !text_.empty() || !at_end_;
  }

  // A CR at the end of a block waits for the next block's first byte.
  void convert(DWORD size) {
    for (DWORD i = 0; i < size; ++i) {
      const char c = raw_[i];
      if (held_cr_ && c != '\n') text_ += '\r';
      held_cr_ = c == '\r';
      if (!held_cr_) text_ += c;
    }
  }

  win32::Handle file_;
  std::vector<char> raw_;
  std::string text_;
  std::uint64_t offset_ = 0;
  bool held_cr_ = false;
  bool at_end_ = false;
};

// The stream owns its buffer.
class TextInput : public std::istream {
 public:
  explicit TextInput(win32::Handle file) : std::istream(nullptr), buffer_(std::move(file)) {
    rdbuf(&buffer_);
  }

 private:
  TextInputBuffer buffer_;
};

}  // namespace

std::unique_ptr<std::istream> open_text_input(const std::string& path) {
  win32::Handle file(
      win32::open_file(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN));
  if (!file.valid() || ::GetFileType(file.get()) != FILE_TYPE_DISK) return nullptr;
  return std::make_unique<TextInput>(std::move(file));
}

std::optional<std::string> read_text_prefix(const std::string& path, std::size_t limit) {
  const auto input = open_text_input(path);
  if (!input) return std::nullopt;
  std::string text;
  std::vector<char> chunk(block_size);
  while (text.size() < limit && *input) {
    input->read(chunk.data(), static_cast<std::streamsize>(
                                  std::min<std::size_t>(limit - text.size(), chunk.size())));
    text.append(chunk.data(), static_cast<std::size_t>(input->gcount()));
  }
  if (input->bad()) return std::nullopt;
  return text;
}

}  // namespace kobl::platform
