#pragma once
// The texts that people read, shared by the live bar, the plain lines and
// the summary.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "batch/report.h"

namespace kobl::batch {

// The encoder's own text with its control characters (ESC, NUL, DEL and the
// other C0 bytes but tab) written as \xHH: raw, they would move the cursor,
// recolour or clear the terminal that shows them.
std::string visible_controls(std::string_view text);

// "1 item", "3 items".
std::string count_of(std::size_t count, const std::string& noun);
// H:MM:SS.
std::string clock_text(std::chrono::seconds duration);
// At most `columns` bytes: a longer text (a path) loses its middle to "...".
std::string fit(const std::string& text, std::size_t columns);
std::string outcome_word(Outcome outcome);  // OK, FAILED, SKIPPED, STOPPED, NOT RUN

// "item 3 pass 1", "item 3 chunk 2 pass 1"
std::string pass_name(int item, int pass, int chunk);
// "item 3 pass 1  120/250 frames  81.5 fps"; a chunked item's pass says
// over how many chunks: "item 3 pass 1 (2 chunks)  ...". Within `columns`
// (0: no limit) by leaving out the speed, then the frames.
std::string item_progress_text(const ItemProgress& item, std::size_t columns = 0);
// "batch 4/12 items  41.2 %  elapsed 0:01:23  ETA 0:01:35"; within
// `columns` (0: no limit) by leaving out the time spent, then the time left.
std::string batch_progress_text(const BatchProgress& progress, std::size_t columns = 0);
// "item 3 OK  out.m2v  0:00:05", its output shortened to fit `columns` (0:
// no limit); or for a failure the whole report: reason, source, output and
// the encoder's last lines, one a line.
std::vector<std::string> item_result_lines(const ItemResult& result, std::size_t columns = 0);

// The table of every item, then the totals and the wall time, within
// `columns` (0: no limit): paths lose their middle, then the frames and time
// columns go, and a reason is cut at its end; an outcome's word stays whole.
// --fit: the plan as people read it, a line for each item and the total.
std::vector<std::string> fit_plan_lines(const FitPlan& plan);
// A count of bytes with its size in MB: "4400000000 bytes (4400.0 MB)".
std::string bytes_text(std::uint64_t bytes);

std::string summary_table(const Summary& summary, std::size_t columns);

}  // namespace kobl::batch
