// Quoting and splitting: whatever bytes the encoder path, the source and the
// output path hold (a command line cannot carry NUL), splitting the built
// line gives them back exactly, in their places; and a POSIX shell reading
// the logged line gets exactly the arguments that were run.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "encode/build_command.h"
#include "fuzz_support.h"
#include "platform/platform.h"

namespace {

using kobl::fuzz::require;

// The input's NUL-separated pieces; missing ones are empty.
std::vector<std::string> pieces(const std::string& input, std::size_t count) {
  std::vector<std::string> result(count);
  std::size_t begin = 0;
  for (std::size_t i = 0; i < count && begin <= input.size(); ++i) {
    const std::size_t end = std::min(input.find('\0', begin), input.size());
    result[i] = input.substr(begin, end - begin);
    begin = end + 1;
  }
  return result;
}

// Filter and libav are the user's own option texts, inserted as they stand:
// without quotes they cannot move the quoted arguments.
std::string without_quotes(std::string text) {
  std::erase(text, '"');
  return text;
}

void check_quote_round_trip(const std::string& text) {
  const auto arguments = kobl::platform::split_command_line(kobl::quote_argument(text));
  require(arguments.size() == 1 && arguments[0] == text, "a quoted text splits back to itself");
}

// Any line splits without harm, and every character of an argument comes
// from at least one of the line.
void check_split_of_any_line(const std::string& line) {
  std::size_t total = 0;
  for (const std::string& argument : kobl::platform::split_command_line(line))
    total += argument.size();
  require(total <= line.size(), "arguments come from the line");
}

// A POSIX shell's word splitting and quote removal, for lines that expand
// nothing: any character that would start an expansion, a redirection or a
// second command, unquoted, is a finding.
class ShellReading {
 public:
  explicit ShellReading(const std::string& line) : line_(line) {}

  std::vector<std::string> words() {
    while (pos_ < line_.size()) take(line_[pos_]);
    finish();
    return words_;
  }

 private:
  void take(char c) {
    if (c == ' ' || c == '\t' || c == '\n') {
      finish();
      ++pos_;
    } else if (c == '\'') {
      const std::size_t end = line_.find('\'', pos_ + 1);
      require(end != std::string::npos, "single quotes are closed");
      append(line_.substr(pos_ + 1, end - pos_ - 1));
      pos_ = end + 1;
    } else if (c == '\\') {
      require(pos_ + 1 < line_.size(), "a backslash escapes something");
      if (line_[pos_ + 1] != '\n') append(std::string(1, line_[pos_ + 1]));
      pos_ += 2;
    } else if (c == '"') {
      take_double_quoted();
    } else {
      require(std::string_view("$`!;&|<>()*?[]{}~#").find(c) == std::string_view::npos,
              "no unquoted shell character");
      append(std::string(1, c));
      ++pos_;
    }
  }

  // Inside double quotes $ ` \ and, in an interactive bash, ! are special.
  void take_double_quoted() {
    started_ = true;
    for (++pos_;; ++pos_) {
      require(pos_ < line_.size(), "double quotes are closed");
      const char c = line_[pos_];
      if (c == '"') break;
      require(std::string_view("$`\\!").find(c) == std::string_view::npos,
              "nothing special inside double quotes");
      current_ += c;
    }
    ++pos_;
  }

  void append(const std::string& text) {
    current_ += text;
    started_ = true;
  }

  void finish() {
    if (started_) words_.push_back(current_);
    current_.clear();
    started_ = false;
  }

  const std::string& line_;
  std::size_t pos_ = 0;
  bool started_ = false;
  std::string current_;
  std::vector<std::string> words_;
};

kobl::eclitem item_for(const std::string& name, const std::string& vid_file, std::size_t bits) {
  kobl::eclitem item;
  item.name = name;
  item.vid_file = vid_file;
  item.bframes = static_cast<std::int32_t>(bits % 7) - 2;
  item.encode_last = static_cast<std::int32_t>(bits * 977);
  item.progressive = bits & 1;
  item.alternate_scan = bits & 2;
  item.widescreen = bits & 4 ? 1 : 0;
  return item;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const auto parts = pieces(input, 5);
  for (std::size_t i = 0; i < 3; ++i) check_quote_round_trip(parts[i]);
  check_split_of_any_line(parts[0]);

  const kobl::EncoderTexts texts{parts[0], without_quotes(parts[3]), without_quotes(parts[4])};
  const kobl::eclitem item = item_for(parts[1], parts[2], size);
  const int pass = size % 2 + 1;
  const auto arguments =
      kobl::platform::split_command_line(kobl::build_command(item, pass, texts).windows_line);
  require(arguments.size() >= 14, "the fixed layout is there");
  require(arguments[0] == texts.e_menc, "argument 0 is the encoder path");
  const std::vector<std::string> tail(arguments.end() - 7, arguments.end());
  const std::vector<std::string> expected_tail = {item.name,     "-of",          "rawvideo", "-o",
                                                  item.vid_file, "-passlogfile", "kobl.log"};
  require(tail == expected_tail, "name and vid_file come back exactly, in place");

  // Option texts as the user typed them, quotes and shell characters and all.
  const kobl::EncoderTexts raw{parts[0], parts[3], parts[4]};
  const kobl::CommandLine command = kobl::build_command(item, pass, raw, "kobl-7.log");
  require(command.arguments == kobl::platform::split_command_line(command.windows_line),
          "the arguments are what Windows parses from the line");
  require(command.process().module == raw.e_menc, "the module is the encoder path");
  require(ShellReading(command.posix_line).words() == command.arguments,
          "a POSIX shell reads the logged line as the arguments");
  return 0;
}
