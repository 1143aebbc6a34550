#pragma once
// Reads the encoder's console output: its status lines, ended by a carriage
// return, for the progress; everything else for the report of a failure.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kobl {

// What one status line says, e.g. from
// "Pos:   2.0s     50f (48%) 45.54fps Trem:   0min   0mb  A-V:0.000 [1277:0]".
// The encoder's own percent and time left are ignored: they come from the
// position in the source, which is wrong for a trimmed or partial source.
struct StatusLine {
  std::int64_t frame = 0;
  std::optional<double> fps;  // the encoder's own speed (float or integer form)
  bool operator==(const StatusLine&) const = default;
};

// The status line in `line`, wherever it starts in it; empty for other text.
std::optional<StatusLine> parse_status_line(std::string_view line);

// Reads one encoder's status lines: parse_status_line for mencoder.
using StatusParser = std::optional<StatusLine> (*)(std::string_view line);

// Cuts the output into lines at CR and at LF, wherever the chunks end.
class EncoderOutput {
 public:
  explicit EncoderOutput(std::size_t kept_lines = 20, StatusParser parse = parse_status_line)
      : kept_lines_(kept_lines), parse_(parse) {}

  // For the next lines: a pass's encoder may be another program than the last.
  void read_status_with(StatusParser parse) { parse_ = parse; }

  // The newest status line completed within `chunk`, if any.
  std::optional<StatusLine> feed(std::string_view chunk);
  // The end of the output: a last line without its end is taken too.
  std::optional<StatusLine> finish();

  // The newest lines that are no status lines, oldest first, blank ones left out.
  std::vector<std::string> last_lines() const { return {kept_.begin(), kept_.end()}; }

 private:
  std::optional<StatusLine> end_line();

  // A line longer than this is cut: the output may never hold a line end.
  static constexpr std::size_t max_line = 4096;
  std::size_t kept_lines_;
  StatusParser parse_;
  std::string pending_;
  std::deque<std::string> kept_;
};

}  // namespace kobl
