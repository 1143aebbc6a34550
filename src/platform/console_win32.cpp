// Standard streams on Windows. Text for a console is converted once from
// the program's bytes and written with WriteConsoleW, so that names in the
// ANSI code page are not shown in the console's OEM code page. A stream
// that is no console gets the bytes unchanged.

#include <iostream>
#include <streambuf>

#include "platform/console.h"
#include "platform/console_text.h"
#include "platform/win32.h"

namespace kobl::platform {

namespace {

constexpr unsigned utf8_code_page = CP_UTF8;

// The length of a UTF-8 sequence that begins with `lead`; 1 for others.
std::size_t utf8_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  return lead >= 0xC0 ? 2 : 1;
}

class ConsoleBuffer : public std::streambuf {
 public:
  ConsoleBuffer(HANDLE console, unsigned code_page) : console_(console), converter_(code_page) {
    setp(buffer_, buffer_ + sizeof buffer_);
  }
  void set_code_page(unsigned code_page) {
    sync();
    converter_ = ConsoleTextConverter(code_page);
  }

 protected:
  int_type overflow(int_type c) override {
    if (sync() != 0) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) sputc(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }
  int sync() override {
    const std::wstring text =
        converter_.convert({pbase(), static_cast<std::size_t>(pptr() - pbase())});
    setp(buffer_, buffer_ + sizeof buffer_);
    return write_all(text) ? 0 : -1;
  }

 private:
  bool write_all(const std::wstring& text) const {
    for (std::size_t done = 0; done < text.size();) {
      DWORD written = 0;
      const DWORD size = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 8192));
      if (!::WriteConsoleW(console_, text.data() + done, size, &written, nullptr) || written == 0)
        return false;
      done += written;
    }
    return true;
  }

  HANDLE console_;
  ConsoleTextConverter converter_;
  char buffer_[4096];
};

std::ostream& stream_of(int stream) { return stream == 2 ? std::cerr : std::cout; }

// One buffer for each stream, kept to the program's very end: the standard
// streams flush into it after every static destructor.
ConsoleBuffer*& buffer_of(int stream) {
  static ConsoleBuffer* buffers[2] = {nullptr, nullptr};
  return buffers[stream == 2 ? 1 : 0];
}

HANDLE standard_handle(int stream) {
  return ::GetStdHandle(stream == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
}

}  // namespace

std::size_t ConsoleTextConverter::complete_length(std::string_view bytes) const {
  if (code_page_ == utf8_code_page) {
    for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
      const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
      if (byte >= 0xC0) return utf8_length(byte) > back ? bytes.size() - back : bytes.size();
      if (byte < 0x80) break;
    }
    return bytes.size();
  }
  std::size_t at = 0;
  while (at < bytes.size()) {
    const bool lead = ::IsDBCSLeadByteEx(code_page_, static_cast<BYTE>(bytes[at])) != 0;
    if (lead && at + 1 == bytes.size()) break;
    at += lead ? 2 : 1;
  }
  return at;
}

std::wstring ConsoleTextConverter::convert(std::string_view bytes) {
  pending_.append(bytes);
  const std::size_t length = complete_length(pending_);
  std::wstring text(length, L'\0');
  const int made =
      length == 0 ? 0
                  : ::MultiByteToWideChar(code_page_, 0, pending_.data(), static_cast<int>(length),
                                          text.data(), static_cast<int>(text.size()));
  text.resize(made > 0 ? static_cast<std::size_t>(made) : 0);
  pending_.erase(0, length);
  return text;
}

bool is_terminal(int stream) {
  DWORD mode = 0;
  return ::GetConsoleMode(standard_handle(stream), &mode) != 0;
}

// Not a console (a file, a pipe to a terminal emulator): the bytes go
// where the user sent them.
bool prepare_escape_sequences(int stream) {
  const HANDLE handle = standard_handle(stream);
  DWORD mode = 0;
  if (!::GetConsoleMode(handle, &mode) || (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0)
    return true;
  return ::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

int terminal_columns(int stream) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(standard_handle(stream), &info)) return 80;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? columns : 80;
}

void write_console_text(int stream, TextEncoding encoding) {
  const unsigned code_page = encoding == TextEncoding::utf8 ? utf8_code_page : ::GetACP();
  if (ConsoleBuffer* buffer = buffer_of(stream)) return buffer->set_code_page(code_page);
  const HANDLE handle = standard_handle(stream);
  DWORD mode = 0;
  if (!::GetConsoleMode(handle, &mode)) return;  // a file or a pipe: bytes as they are
  stream_of(stream).flush();
  buffer_of(stream) = new ConsoleBuffer(handle, code_page);
  stream_of(stream).rdbuf(buffer_of(stream));
}

}  // namespace kobl::platform
