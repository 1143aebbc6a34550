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

std::string frames_text(std::int64_t frames) {
  return frames > 0 ? std::to_string(frames) : std::string("?");
}

std::string pad_left(const std::string& text, std::size_t width) {
  return std::string(width - std::min(width, text.size()), ' ') + text;
}

std::string pad_right(const std::string& text, std::size_t width) {
  return text + std::string(width - std::min(width, text.size()), ' ');
}

std::string result_text(const ItemResult& result) {
  std::string text = outcome_word(result.outcome);
  if (!result.reason.empty()) text += ": " + result.reason;
  return text;
}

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

}  // namespace

std::string count_of(std::size_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string clock_text(std::chrono::seconds duration) {
  const auto total = std::max<std::int64_t>(duration.count(), 0);
  char text[48];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(total / 3600),
                static_cast<long long>(total / 60 % 60), static_cast<long long>(total % 60));
  return text;
}

std::string fit(const std::string& text, std::size_t columns) {
  if (text.size() <= columns) return text;
  if (columns < 5) return text.substr(0, columns);
  const std::size_t head = (columns - 3) / 2;
  return text.substr(0, head) + "..." + text.substr(text.size() - (columns - 3 - head));
}

std::string outcome_word(Outcome outcome) {
  switch (outcome) {
    case Outcome::ok: return "OK";
    case Outcome::failed: return "FAILED";
    case Outcome::skipped: return "SKIPPED";
    case Outcome::interrupted: return "STOPPED";
    case Outcome::not_run: return "NOT RUN";
    case Outcome::placeholder: return "PLACEHOLDER";
  }
  return "?";
}

std::string pass_name(int item, int pass, int chunk) {
  return "item " + std::to_string(item) + (chunk > 0 ? " chunk " + std::to_string(chunk) : "") +
         " pass " + std::to_string(pass);
}

std::string item_progress_text(const ItemProgress& item) {
  std::string text = pass_name(item.item, item.pass, 0);
  if (item.chunks > 0)
    text += " (" + count_of(static_cast<std::size_t>(item.chunks), "chunk") + ")";
  text += "  " + std::to_string(item.frame) + "/" + frames_text(item.frames) + " frames";
  text += item.fps ? "  " + one_decimal(*item.fps) + " fps" : std::string("  -- fps");
  return text;
}

std::string batch_progress_text(const BatchProgress& progress) {
  std::string text = "batch " + std::to_string(progress.items_ended) + "/" +
                     std::to_string(progress.items_total) + " items  " +
                     one_decimal(progress.percent) + " %  elapsed " + clock_text(progress.elapsed);
  return text + "  ETA " + (progress.eta ? clock_text(*progress.eta) : std::string("--:--:--"));
}

std::vector<std::string> item_result_lines(const ItemResult& result, std::size_t columns) {
  const std::string head = "item " + std::to_string(result.info.number) + " ";
  if (result.outcome == Outcome::placeholder)
    return {head + result_text(result), "  output: " + result.info.output};
  if (result.outcome != Outcome::failed) {
    const std::string word = head + outcome_word(result.outcome) + "  ";
    const std::string time = "  " + clock_text(result.time);
    const std::size_t room = columns > word.size() + time.size() + 5
                                 ? columns - word.size() - time.size()
                                 : std::max<std::size_t>(columns, 5);
    const std::string done = result.done.empty() ? "" : "  (" + result.done + ")";
    return {word + fit(result.info.output, columns > 0 ? room : result.info.output.size()) + time +
            done};
  }
  std::vector<std::string> lines{head + result_text(result), "  source: " + result.info.source,
                                 "  output: " + result.info.output};
  if (!result.done.empty()) lines.push_back("  chunks: " + result.done);
  if (!result.last_lines.empty()) lines.emplace_back("  last lines of the encoder:");
  for (const auto& line : result.last_lines) lines.push_back("    " + line);
  return lines;
}

std::string summary_table(const Summary& summary, std::size_t columns) {
  std::size_t output_width = 6;
  for (const auto& item : summary.items)
    output_width = std::max(output_width, item.info.output.size());
  // item, frames, time and at least 20 characters of result fit beside it.
  if (columns > 0) output_width = std::min(output_width, std::max<std::size_t>(columns, 60) - 46);
  auto row = [&](const std::string& item, const std::string& output, const std::string& frames,
                 const std::string& time, const std::string& result) {
    std::string line =
        pad_left(item, 4) + "  " + pad_right(fit(output, output_width), output_width);
    line += "  " + pad_left(frames, 6) + "  " + pad_left(time, 8) + "  " + result;
    return (columns > 0 ? fit(line, columns) : line) + "\n";
  };
  std::string table = row("item", "output", "frames", "time", "result");
  for (const auto& item : summary.items) {
    const bool ran = item.outcome != Outcome::skipped && item.outcome != Outcome::not_run;
    table += row(std::to_string(item.info.number), item.info.output, frames_text(item.info.frames),
                 ran ? clock_text(item.time) : "-", result_text(item));
  }
  return table + totals_text(summary) + "\n";
}

}  // namespace kobl::batch
