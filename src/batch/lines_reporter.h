#pragma once
// Plain lines for a log or a pipe: no carriage returns, one line per pass
// start and end, and a progress line at most every 10 seconds. With `quiet`
// only failures.

#include <ostream>

#include "batch/report.h"

namespace kobl::batch {

inline constexpr std::chrono::seconds progress_line_interval{10};

class LinesReporter : public Reporter {
 public:
  // `columns`: the width the summary table keeps to (a terminal's; 0: none).
  LinesReporter(std::ostream& out, bool quiet, std::size_t columns = 0)
      : out_(out), quiet_(quiet), columns_(columns) {}

  void batch_started(int items, int jobs) override;
  void item_started(const ItemInfo& item) override;
  void pass_started(int item, int pass, int chunk, const std::string& command_line) override;
  void pass_ended(int item, int pass, int chunk, const std::string& problem) override;
  void progress(const BatchProgress& progress, TimePoint now) override;
  void item_ended(const ItemResult& result) override;
  void note(const std::string& text) override;
  void batch_ended(const Summary& summary) override;

 private:
  void line(const std::string& text);

  std::ostream& out_;
  bool quiet_;
  std::size_t columns_;
  std::optional<TimePoint> last_progress_;
};

}  // namespace kobl::batch
