/*
 * Puts progress, results, the summary and the fit plan into plain text for people. The functions
 * take finished values and return strings or lines; only Reporter::fit_plan passes its lines on,
 * through note. Most layouts take a width in columns, where 0 means no limit, and they shorten by
 * rules of their own: progress lines drop whole parts in within, paths lose their middles in fit,
 * and results lose their ends in cut_reason. Widths are counted in bytes, so text beyond ASCII may
 * take fewer columns than reckoned.
 */
#include "batch/human_text.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace kobl::batch {

namespace {

std::string one_decimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// A count of 0 or less stands for an unknown length and shows as "?".
std::string frames_text(std::int64_t frames) {
  return frames > 0 ? std::to_string(frames) : std::string("?");
}

// In UTF-8 the bytes after a character's first have 10 as their top two bits, that is 0x80 to
// 0xBF.
bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// A line made of parts, of which those that do not fit are left out, the
// highest rank first; rank 0 stays whatever the width.
struct Part {
  std::string text;
  int rank;
};

std::string within(std::vector<Part> parts, std::size_t columns) {
  const auto joined = [&] {
    std::string line;
    for (const auto& part : parts) line += part.text;
    return line;
  };
  // The line is joined anew after each removal, so no more parts go than needed. Among equal ranks
  // max_element finds the first, so that one goes first.
  while (columns > 0 && joined().size() > columns) {
    const auto dropped = std::max_element(
        parts.begin(), parts.end(), [](const Part& a, const Part& b) { return a.rank < b.rank; });
    if (dropped == parts.end() || dropped->rank == 0) break;
    parts.erase(dropped);
  }
  const std::string line = joined();
  // Reached too long only when nothing but rank 0 is left; then the end is cut.
  return columns > 0 && line.size() > columns ? line.substr(0, columns) : line;
}

std::string pad_left(const std::string& text, std::size_t width) {
  // The min keeps the unsigned subtraction from wrapping: text wider than the column comes back
  // whole, with no padding.
  return std::string(width - std::min(width, text.size()), ' ') + text;
}

std::string pad_right(const std::string& text, std::size_t width) {
  return text + std::string(width - std::min(width, text.size()), ' ');
}

// The colon after the word matters to cut_reason, which finds the end of the word by it.
std::string result_text(const ItemResult& result) {
  std::string text = outcome_word(result.outcome);
  if (!result.reason.empty()) text += ": " + result.reason;
  return text;
}

// OK, FAILED and SKIPPED are shown even at 0; the other outcomes appear only when they occurred.
// Reading counts for an outcome that is absent adds it with 0, so no lookup can fail.
std::string totals_text(const Summary& summary) {
  std::map<Outcome, int> counts;
  for (const auto& item : summary.items) ++counts[item.outcome];
  std::string text = count_of(summary.items.size(), "item") + ": ";
  text += std::to_string(counts[Outcome::ok]) + " OK, ";
  text += std::to_string(counts[Outcome::failed]) + " FAILED, ";
  text += std::to_string(counts[Outcome::skipped]) + " SKIPPED";
  if (counts[Outcome::placeholder] > 0)
    text += ", " + std::to_string(counts[Outcome::placeholder]) + " PLACEHOLDER";
  if (counts[Outcome::interrupted] > 0)
    text += ", " + std::to_string(counts[Outcome::interrupted]) + " STOPPED";
  if (counts[Outcome::not_run] > 0)
    text += ", " + std::to_string(counts[Outcome::not_run]) + " NOT RUN";
  return text + "; wall time " + clock_text(summary.wall);
}

// The columns of the summary table. As the terminal narrows, reasons lose
// their ends, paths their middles (to 24, then 12 characters), and then the
// frames and time columns go: each result keeps its word.
struct TableLayout {
  bool frames_and_time = true;
  std::size_t output_width = 0;
};

// Tries the full table first, then the one without frames and time. In each it looks for room for
// whole results, then for the bare words with paths of up to 24, then of up to 12. At 80 columns
// the full table leaves 80 - 26 = 54; with results of 6 and a path of 60, the output column gets
// 54 - 6 = 48.
TableLayout table_layout(const Summary& summary, std::size_t columns) {
  std::size_t output = 6, word = 6, result = 6;  // at least the headings
  for (const auto& item : summary.items) {
    output = std::max(output, item.info.output.size());
    word = std::max(word, outcome_word(item.outcome).size());
    result = std::max(result, result_text(item).size());
  }
  if (columns == 0) return {true, output};
  constexpr std::size_t fair_output = 24, least_output = 12;
  // Must match what summary_table's row puts out: 4 for the item and two gaps of 2 make 8; frames
  // (6), time (8) and a gap of 2 after each add 18, which makes 26.
  constexpr std::size_t full_fixed = 26, narrow_fixed = 8;  // item, gaps, frames and time
  for (const std::size_t fixed : {full_fixed, narrow_fixed}) {
    const std::size_t room = columns > fixed ? columns - fixed : 0;  // output and result
    const bool full = fixed == full_fixed;
    if (room >= result + std::min(output, fair_output))
      return {full, std::min(output, room - result)};
    if (room >= word + std::min(output, fair_output)) return {full, std::min(output, fair_output)};
    if (room >= word + std::min(output, least_output)) return {full, std::min(output, room - word)};
  }
  const std::size_t room = columns > narrow_fixed + word ? columns - narrow_fixed - word : 0;
  // Too narrow even for that: the output column takes what is left, but at least 5, the least at
  // which fit can still show both ends. output is never below 6, so the clamp's bounds stay in
  // order.
  return {false, std::clamp<std::size_t>(room, 5, output)};
}

// A result cut at its end to `columns`; its word stays whole.
std::string cut_reason(const std::string& result, std::size_t columns) {
  if (result.size() <= columns) return result;
  const std::size_t word = result.find(':');
  // A shortened reason needs the colon, a space, one character and three dots, thus 6 beyond the
  // word. "FAILED: no output" becomes "FAILED: n..." at 12 columns and plain "FAILED" at 11.
  // Without a colon the result is all word, and substr returns it whole.
  if (word == std::string::npos || columns < word + 6) return result.substr(0, word);
  return result.substr(0, columns - 3) + "...";
}

// Broken after ", " or "; " where a line would pass `columns` (0: never).
std::string wrapped(const std::string& text, std::size_t columns) {
  std::string out, line;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t stop = text.find_first_of(",;", at);
    // The comma or semicolon stays with the piece before it, and the space after it opens the next
    // piece.
    const std::size_t end = stop == std::string::npos ? text.size() : stop + 1;
    std::string piece = text.substr(at, end - at);
    at = end;
    // An empty line takes its piece whatever the length, so a piece wider than `columns` stands
    // whole on its own line.
    if (columns > 0 && !line.empty() && line.size() + piece.size() > columns) {
      out += line + "\n";
      line.clear();
      if (piece.starts_with(' ')) piece.erase(0, 1);
    }
    line += piece;
  }
  return out + line;
}

}  // namespace

std::string count_of(std::size_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// Hours are not wrapped into days, and a negative duration shows as 0:00:00. For example, 3725 s
// gives 1:02:05.
std::string clock_text(std::chrono::seconds duration) {
  const auto total = std::max<std::int64_t>(duration.count(), 0);
  char text[48];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(total / 3600),
                static_cast<long long>(total / 60 % 60), static_cast<long long>(total % 60));
  return text;
}

// Keeps both ends, since a path's start and its file name tell more than its middle. At 12 columns
// the dots leave 9: the first 4 bytes and the last 5.
std::string fit(const std::string& text, std::size_t columns) {
  if (text.size() <= columns) return text;
  if (columns < 5) return text.substr(0, columns);
  std::size_t head = (columns - 3) / 2;
  std::size_t tail = text.size() - (columns - 3 - head);
  // A UTF-8 character is never cut in two (in another encoding this only
  // shortens the text by a byte or two).
  while (head > 0 && is_continuation(text[head])) --head;
  while (tail < text.size() && is_continuation(text[tail])) ++tail;
  return text.substr(0, head) + "..." + text.substr(tail);
}

// The words must hold no colon, or cut_reason would cut inside them.
std::string outcome_word(Outcome outcome) {
  switch (outcome) {
    case Outcome::ok: return "OK";
    case Outcome::failed: return "FAILED";
    case Outcome::skipped: return "SKIPPED";
    case Outcome::interrupted: return "STOPPED";
    case Outcome::not_run: return "NOT RUN";
    case Outcome::placeholder: return "PLACEHOLDER";
  }
  // Reached only by a value outside the enumeration.
  return "?";
}

std::string pass_name(int item, int pass, int chunk) {
  return "item " + std::to_string(item) + (chunk > 0 ? " chunk " + std::to_string(chunk) : "") +
         " pass " + std::to_string(pass);
}

std::string item_progress_text(const ItemProgress& item, std::size_t columns) {
  std::string name = pass_name(item.item, item.pass, 0);
  if (item.chunks > 0)
    name += " (" + count_of(static_cast<std::size_t>(item.chunks), "chunk") + ")";
  // The speed goes first, then the frames. "item 3 pass 1  120/500 frames  24.0 fps" is 39 wide:
  // at 30 columns it loses the speed, at 20 the frames as well.
  return within(
      {{name, 0},
       {"  " + std::to_string(item.frame) + "/" + frames_text(item.frames) + " frames", 1},
       {item.fps ? "  " + one_decimal(*item.fps) + " fps" : std::string("  -- fps"), 2}},
      columns);
}

// The percent outlasts the clocks: the time left goes before the time spent.
std::string batch_progress_text(const BatchProgress& progress, std::size_t columns) {
  // Count and percent both have rank 0, so on a line too narrow for the two the cut in within
  // takes the percent's end first.
  return within(
      {{"batch " + std::to_string(progress.items_ended) + "/" +
            std::to_string(progress.items_total) + " items",
        0},
       {"  " + one_decimal(progress.percent) + " %", 0},
       {"  elapsed " + clock_text(progress.elapsed), 2},
       {"  ETA " + (progress.eta ? clock_text(*progress.eta) : std::string("--:--:--")), 1}},
      columns);
}

// Control bytes sent raw to a terminal could move its cursor or change its colours, so they are
// spelt out: an escape byte shows as \x1b. Tabs pass, and so do bytes from 0x80 up, which keeps
// UTF-8 text readable.
std::string visible_controls(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 0x20 && byte != 0x7F) || c == '\t') {
      shown += c;
      continue;
    }
    char code[8];
    std::snprintf(code, sizeof code, "\\x%02x", byte);
    shown += code;
  }
  return shown;
}

std::vector<std::string> item_result_lines(const ItemResult& result, std::size_t columns) {
  const std::string head = "item " + std::to_string(result.info.number) + " ";
  if (result.outcome == Outcome::placeholder)
    return {head + result_text(result), "  output: " + result.info.output};
  if (result.outcome != Outcome::failed) {
    const std::string word = head + outcome_word(result.outcome) + "  ";
    const std::string time = "  " + clock_text(result.time);
    // The path gets what the word and the time leave. The comparison comes before the subtraction,
    // which would wrap on a narrow terminal or at 0 columns.
    const std::size_t room = columns > word.size() + time.size() + 5
                                 ? columns - word.size() - time.size()
                                 : std::max<std::size_t>(columns, 5);
    const std::string done = result.done.empty() ? "" : "  (" + result.done + ")";
    return {word + fit(result.info.output, columns > 0 ? room : result.info.output.size()) + time +
            done};
  }
  // A failed item's lines are not fitted to `columns`: the reason and both paths are given whole.
  std::vector<std::string> lines{head + result_text(result), "  source: " + result.info.source,
                                 "  output: " + result.info.output};
  if (!result.done.empty()) lines.push_back("  chunks: " + result.done);
  if (!result.last_lines.empty()) lines.emplace_back("  last lines of the encoder:");
  for (const auto& line : result.last_lines) lines.push_back("    " + visible_controls(line));
  return lines;
}

std::string summary_table(const Summary& summary, std::size_t columns) {
  const TableLayout layout = table_layout(summary, columns);
  // The heading and the items go through the same row, so their columns line up.
  auto row = [&](const std::string& item, const std::string& output, const std::string& frames,
                 const std::string& time, const std::string& result) {
    std::string line = pad_left(item, 4) + "  " +
                       pad_right(fit(output, layout.output_width), layout.output_width) + "  ";
    if (layout.frames_and_time) line += pad_left(frames, 6) + "  " + pad_left(time, 8) + "  ";
    // Never below 1, since the subtraction would wrap; with a room of 1, cut_reason still returns
    // the whole word.
    const std::size_t room = columns > line.size() ? columns - line.size() : 1;
    return line + (columns > 0 ? cut_reason(result, room) : result) + "\n";
  };
  std::string table = row("item", "output", "frames", "time", "result");
  for (const auto& item : summary.items) {
    // An interrupted item did run, so its time is shown; skipped and not-run items get a dash.
    const bool ran = item.outcome != Outcome::skipped && item.outcome != Outcome::not_run;
    table += row(std::to_string(item.info.number), item.info.output, frames_text(item.info.frames),
                 ran ? clock_text(item.time) : "-", result_text(item));
  }
  return table + wrapped(totals_text(summary), columns) + "\n";
}

// MB counts in millions of bytes, as the M of --fit does: 4,400,000,000 bytes show as 4400.0 MB.
std::string bytes_text(std::uint64_t bytes) {
  char megabytes[32];
  std::snprintf(megabytes, sizeof megabytes, "%.1f", static_cast<double>(bytes) / 1e6);
  return std::to_string(bytes) + " bytes (" + megabytes + " MB)";
}

namespace {

// Each text opens with a comma because it is appended to an item's line; a plain share adds
// nothing.
std::string limit_text(FitLimit limit) {
  switch (limit) {
    case FitLimit::share: return "";
    case FitLimit::max_rate: return ", held at its maximum rate";
    case FitLimit::quantizer_floor: return ", all it can use at the encoder's lowest quantiser";
    case FitLimit::lowest_rate: return ", held at the lowest useful rate";
  }
  return "";
}

// A whole of 0 is taken as 1, which avoids a division by zero.
std::string percent_of(std::uint64_t part, std::uint64_t whole) {
  char text[16];
  std::snprintf(
      text, sizeof text, "%.1f",
      100.0 * static_cast<double>(part) / static_cast<double>(std::max<std::uint64_t>(whole, 1)));
  return text;
}

}  // namespace

// The margin shown comes from fit_margin itself, 0.02 giving "2.0", so the text follows when the
// constant changes. The percentage at the end is of the full size, not of the aim, so a plan that
// fills its aim shows about 98 %.
std::vector<std::string> fit_plan_lines(const FitPlan& plan) {
  std::vector<std::string> lines;
  char margin[16];
  std::snprintf(margin, sizeof margin, "%.1f", fit_margin * 100);
  lines.push_back("Fit into " + bytes_text(plan.size) + ": pass 2 aims at " +
                  std::to_string(plan.aim) + " bytes, " + margin + " % below.");
  for (const auto& item : plan.items)
    lines.push_back("  item " + std::to_string(item.number) + ": " + std::to_string(item.ecl_rate) +
                    " -> " + std::to_string(item.rate) + " kbit/s, " +
                    std::to_string(item.predicted_bytes) + " bytes predicted" +
                    limit_text(item.limit));
  if (plan.finished_bytes > 0)
    lines.push_back("  finished before: " + std::to_string(plan.finished_bytes) + " bytes");
  lines.push_back("  total: " + std::to_string(plan.predicted_total) + " bytes predicted, " +
                  percent_of(plan.predicted_total, plan.size) + " % of the size");
  if (plan.short_of_size)
    lines.push_back("  Every item is at the most it can use, so the outputs stay below the size.");
  return lines;
}

// Each line is a note of its own, so a reporter gets the plan line by line and in order.
void Reporter::fit_plan(const FitPlan& plan) {
  for (const auto& line : fit_plan_lines(plan)) note(line);
}

}  // namespace kobl::batch
