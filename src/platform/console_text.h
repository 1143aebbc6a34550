#pragma once
// Bytes to UTF-16 for a Windows console, in pieces as a stream flushes them:
// a character cut between two pieces waits for the rest. Only platform code
// and its tests include this.

#include <string>
#include <string_view>

namespace kobl::platform {

class ConsoleTextConverter {
 public:
  // `code_page`: the ANSI code page (GetACP), or 65001 for UTF-8.
  explicit ConsoleTextConverter(unsigned code_page) : code_page_(code_page) {}

  // The characters that `bytes`, after what an earlier call held back, make.
  std::wstring convert(std::string_view bytes);

 private:
  std::size_t complete_length(std::string_view bytes) const;

  unsigned code_page_;
  std::string pending_;
};

}  // namespace kobl::platform
