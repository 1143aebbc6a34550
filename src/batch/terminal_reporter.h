#pragma once
// The live view on a terminal: one line per running item and one for the
// batch, redrawn in place; finished items scroll above them.

#include <functional>
#include <ostream>

#include "batch/report.h"

namespace kobl::batch {

// Redraws at most this often; a finished item redraws at once.
inline constexpr std::chrono::milliseconds redraw_interval{250};

class TerminalReporter : public Reporter {
 public:
  // `columns`: the terminal's width; `colour`: may use colour (no NO_COLOR);
  // `on_terminal`: whether `out` still reaches the terminal (when it has
  // fallen back to a log, no escape sequence is written).
  TerminalReporter(
      std::ostream& out, int columns, bool colour,
      std::function<bool()> on_terminal = [] { return true; })
      : out_(out), columns_(columns), colour_(colour), on_terminal_(std::move(on_terminal)) {}

  void batch_started(int, int) override {}
  void item_started(const ItemInfo&) override {}
  void pass_started(int, int, int, const std::string&) override {}
  void pass_ended(int, int, int, const std::string&) override {}
  void progress(const BatchProgress& progress, TimePoint now) override;
  void item_ended(const ItemResult& result) override;
  void note(const std::string& text) override;
  void batch_ended(const Summary& summary) override;

 private:
  void clear_live();
  void draw_live();
  std::string coloured(const std::string& line, Outcome outcome) const;

  std::ostream& out_;
  std::size_t columns_;
  bool colour_;
  std::function<bool()> on_terminal_;
  BatchProgress last_{};
  bool have_progress_ = false;
  int live_lines_ = 0;  // lines of the live block on screen; the cursor ends its last
  std::optional<TimePoint> last_draw_;
};

}  // namespace kobl::batch
