#include "batch/terminal_reporter.h"

#include "batch/human_text.h"

namespace kobl::batch {

namespace {

constexpr const char* clear_to_end_of_line = "\x1b[K";
constexpr const char* clear_to_end_of_screen = "\x1b[J";

const char* colour_of(Outcome outcome) {
  switch (outcome) {
    case Outcome::ok: return "\x1b[32m";
    case Outcome::failed: return "\x1b[31m";
    case Outcome::interrupted:
    case Outcome::placeholder: return "\x1b[33m";
    default: return nullptr;
  }
}

}  // namespace

void TerminalReporter::progress(const BatchProgress& progress, TimePoint now) {
  last_ = progress;
  have_progress_ = true;
  if (last_draw_ && now - *last_draw_ < redraw_interval) return;
  last_draw_ = now;
  clear_live();
  draw_live();
}

// Back to the first column of the block's first line, then clear below.
void TerminalReporter::clear_live() {
  if (live_lines_ == 0 || !on_terminal_()) return;
  if (live_lines_ > 1) out_ << "\x1b[" << live_lines_ - 1 << 'A';
  out_ << '\r' << clear_to_end_of_screen;
  live_lines_ = 0;
}

// One column is kept free: a line that fills the width would wrap on some
// terminals and move the cursor off the block.
void TerminalReporter::draw_live() {
  if (!have_progress_ || !on_terminal_()) return;
  const std::size_t width = columns_ > 1 ? columns_ - 1 : 1;
  for (const auto& item : last_.running)
    out_ << '\r' << item_progress_text(item, width) << clear_to_end_of_line << '\n';
  out_ << '\r' << batch_progress_text(last_, width) << clear_to_end_of_line << std::flush;
  live_lines_ = static_cast<int>(last_.running.size()) + 1;
}

std::string TerminalReporter::coloured(const std::string& line, Outcome outcome) const {
  const char* colour = colour_of(outcome);
  if (!colour_ || colour == nullptr || !on_terminal_()) return line;
  return colour + line + "\x1b[0m";
}

void TerminalReporter::item_ended(const ItemResult& result) {
  if (have_progress_ && std::erase_if(last_.running, [&](const ItemProgress& item) {
                          return item.item == result.info.number;
                        }) > 0)
    ++last_.items_ended;
  clear_live();
  // A failure's report is shown whole: it scrolls away, and every word counts.
  const auto lines = item_result_lines(result, columns_ > 1 ? columns_ - 1 : 1);
  for (std::size_t i = 0; i < lines.size(); ++i)
    out_ << (i == 0 ? coloured(lines[i], result.outcome) : lines[i]) << '\n';
  draw_live();
}

void TerminalReporter::note(const std::string& text) {
  clear_live();
  out_ << text << '\n';
  draw_live();
}

void TerminalReporter::batch_ended(const Summary& summary) {
  clear_live();
  out_ << '\n' << summary_table(summary, columns_ > 1 ? columns_ - 1 : 1) << std::flush;
}

}  // namespace kobl::batch
