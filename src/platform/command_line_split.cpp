// Splits a command line the way a Windows program's start-up code does, so
// that a line quoted for Windows gives back the same arguments here.

#include <cstddef>
#include <string>
#include <vector>

#include "platform/process.h"

namespace kobl::platform {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

class Splitter {
 public:
  explicit Splitter(const std::string& line) : line_(line) {}

  std::vector<std::string> split() {
    while (pos_ < line_.size()) {
      if (is_blank(line_[pos_]) && !quoted_) {
        finish_argument();
        ++pos_;
      } else if (line_[pos_] == '\\') {
        take_backslashes();
      } else if (line_[pos_] == '"') {
        take_quote();
      } else {
        append(std::string(1, line_[pos_++]));
      }
    }
    finish_argument();
    return std::move(arguments_);
  }

 private:
  // A run of backslashes is literal unless a quote follows it; then each
  // pair gives one backslash and an odd one out makes the quote literal.
  void take_backslashes() {
    const std::size_t end = line_.find_first_not_of('\\', pos_);
    const std::size_t count = (end == std::string::npos ? line_.size() : end) - pos_;
    pos_ += count;
    if (pos_ >= line_.size() || line_[pos_] != '"') {
      append(std::string(count, '\\'));
      return;
    }
    append(std::string(count / 2, '\\'));
    if (count % 2 == 1) {
      append("\"");
      ++pos_;
    }
  }

  // Inside quotes a doubled quote is one literal quote and quoting goes on;
  // otherwise a quote toggles quoting (and starts an argument, maybe empty).
  void take_quote() {
    if (quoted_ && pos_ + 1 < line_.size() && line_[pos_ + 1] == '"') {
      append("\"");
      pos_ += 2;
      return;
    }
    quoted_ = !quoted_;
    started_ = true;
    ++pos_;
  }

  void append(const std::string& text) {
    current_ += text;
    started_ = true;
  }

  void finish_argument() {
    if (started_) arguments_.push_back(std::move(current_));
    current_.clear();
    started_ = false;
  }

  const std::string& line_;
  std::size_t pos_ = 0;
  bool quoted_ = false;
  bool started_ = false;
  std::string current_;
  std::vector<std::string> arguments_;
};

}  // namespace

std::vector<std::string> split_command_line(const std::string& command_line) {
  return Splitter(command_line).split();
}

}  // namespace kobl::platform
