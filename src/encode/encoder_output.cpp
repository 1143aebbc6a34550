/*
 * Turns console output that arrives in arbitrary chunks into status values and a short list of
 * other lines. Characters gather in pending_ across calls of feed, and each line end hands them to
 * end_line, which tries the parser and otherwise keeps the text. finish must follow the last
 * chunk, or a line without its end is lost.
 */
#include "encode/encoder_output.h"

#include <charconv>

namespace kobl {

namespace {

// A small reader over one line; each step fails without moving on a mismatch.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  void skip_blanks() {
    while (!text_.empty() && text_.front() == ' ') text_.remove_prefix(1);
  }
  bool take(std::string_view word) {
    if (!text_.starts_with(word)) return false;
    text_.remove_prefix(word.size());
    return true;
  }
  template <class Number>
  std::optional<Number> number() {
    Number value{};
    // from_chars accepts no leading blanks, so callers skip them first; a number out of range
    // fails like text that is none.
    const auto [stop, error] = std::from_chars(text_.data(), text_.data() + text_.size(), value);
    if (error != std::errc()) return std::nullopt;
    text_.remove_prefix(static_cast<std::size_t>(stop - text_.data()));
    return value;
  }
  // Moves past the next `c`; false when there is none.
  bool skip_past(char c) {
    const auto found = text_.find(c);
    if (found == std::string_view::npos) return false;
    text_.remove_prefix(found + 1);
    return true;
  }

 private:
  std::string_view text_;
};

// "%5.2ffps" or, from older builds, "%3dfps" after the percent.
std::optional<double> status_fps(Cursor cursor) {
  if (!cursor.skip_past(')')) return std::nullopt;
  cursor.skip_blanks();
  const auto fps = cursor.number<double>();
  if (!fps || !cursor.take("fps")) return std::nullopt;
  return fps;
}

}  // namespace

std::optional<StatusLine> parse_status_line(std::string_view line) {
  const auto start = line.find("Pos:");
  if (start == std::string_view::npos) return std::nullopt;
  // From "Pos:   2.0s     50f (48%) 45.54fps" this takes 2.0, then frame 50, and status_fps goes
  // past the ')' to 45.54. Without a readable speed the line still counts, with fps empty.
  Cursor cursor(line.substr(start + 4));
  cursor.skip_blanks();
  if (!cursor.number<double>() || !cursor.take("s")) return std::nullopt;
  cursor.skip_blanks();
  const auto frame = cursor.number<std::int64_t>();
  if (!frame || !cursor.take("f")) return std::nullopt;
  return StatusLine{*frame, status_fps(cursor)};
}

std::optional<StatusLine> EncoderOutput::feed(std::string_view chunk) {
  std::optional<StatusLine> newest;
  for (const char c : chunk) {
    // The LF of a CR LF pair ends an empty line, which is not kept.
    if (c == '\r' || c == '\n') {
      if (auto status = end_line()) newest = status;
    } else if (pending_.size() < max_line) {
      // Once pending_ is full, the rest of the line is dropped up to its end.
      pending_ += c;
    }
  }
  return newest;
}

std::optional<StatusLine> EncoderOutput::finish() { return end_line(); }

std::optional<StatusLine> EncoderOutput::end_line() {
  auto status = parse_(pending_);
  if (!status && pending_.find_first_not_of(' ') != std::string::npos) {
    kept_.push_back(pending_);
    // Trimming after the push means that a limit of 0 keeps nothing.
    if (kept_.size() > kept_lines_) kept_.pop_front();
  }
  pending_.clear();
  return status;
}

}  // namespace kobl
