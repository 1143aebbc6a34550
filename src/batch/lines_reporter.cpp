/*
 * Writes the events of a batch as plain text, flushed as they are written so that whoever follows
 * the log or pipe sees them at once. Most events go through line(), which drops them when quiet;
 * notes and failed items go round it and are shown either way. The summary is left out when quiet.
 */
#include "batch/lines_reporter.h"

#include "batch/human_text.h"

namespace kobl::batch {

void LinesReporter::line(const std::string& text) {
  if (!quiet_) out_ << text << '\n' << std::flush;
}

void LinesReporter::batch_started(int items, int jobs) {
  line("batch of " + count_of(static_cast<std::size_t>(items), "item") + ", " +
       std::to_string(jobs) + " at a time");
}

void LinesReporter::item_started(const ItemInfo& item) {
  line("item " + std::to_string(item.number) + ": " + item.source + " -> " + item.output);
}

void LinesReporter::pass_started(int item, int pass, int chunk, const std::string& command_line) {
  line(pass_name(item, pass, chunk) + ": " + command_line);
}

void LinesReporter::pass_ended(int item, int pass, int chunk, const std::string& problem) {
  line(pass_name(item, pass, chunk) + " " +
       (problem.empty() ? std::string("done") : "ended: " + problem));
}

// The first report starts the clock: a progress line comes only after a
// whole interval of work.
void LinesReporter::progress(const BatchProgress& progress, TimePoint now) {
  // With reports at 0, 4 and 11 seconds and an interval of 10, the first only stores its time, the
  // second returns, and the third prints and restarts the interval, so the next line comes at 21
  // or later.
  if (!last_progress_) last_progress_ = now;
  if (now - *last_progress_ < progress_line_interval) return;
  last_progress_ = now;
  std::string text = batch_progress_text(progress);
  for (const auto& item : progress.running) text += "; " + item_progress_text(item);
  line(text);
}

void LinesReporter::item_ended(const ItemResult& result) {
  const bool shown = !quiet_ || result.outcome == Outcome::failed;
  if (!shown) return;
  for (const auto& text : item_result_lines(result)) out_ << text << '\n';
  out_ << std::flush;
}

void LinesReporter::note(const std::string& text) { out_ << text << '\n' << std::flush; }

void LinesReporter::batch_ended(const Summary& summary) {
  if (!quiet_) out_ << '\n' << summary_table(summary, columns_) << std::flush;
}

}  // namespace kobl::batch
