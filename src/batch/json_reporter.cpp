#include "batch/json_reporter.h"

#include <cstdio>
#include <map>

#include "batch/human_text.h"
#include "platform/platform.h"

namespace kobl::batch {

namespace {

// The length of the valid UTF-8 sequence at `at`, or 0.
std::size_t utf8_length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  const std::size_t length = lead >= 0xF0 && lead <= 0xF4  ? 4
                             : lead >= 0xE0                ? 3
                             : lead >= 0xC2 && lead < 0xE0 ? 2
                                                           : 0;
  if (length == 0 || at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i)
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  const unsigned char second = byte(at + 1);
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
      (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90))
    return 0;  // overlong, a surrogate, or past U+10FFFF
  return length;
}

std::string unicode_escape(char32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "\\u%04x", static_cast<unsigned>(code));
  return text;
}

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

std::string outcome_name(Outcome outcome) {
  switch (outcome) {
    case Outcome::ok: return "ok";
    case Outcome::failed: return "failed";
    case Outcome::skipped: return "skipped";
    case Outcome::interrupted: return "stopped";
    case Outcome::not_run: return "not_run";
    case Outcome::placeholder: return "placeholder";
  }
  return "unknown";
}

// Only a chunked item's events name a chunk.
std::string chunk_field(int chunk) {
  return chunk > 0 ? ",\"chunk\":" + std::to_string(chunk) : std::string();
}

std::string string_array(const std::vector<std::string>& lines) {
  std::string array = "[";
  for (const auto& line : lines) array += (array.size() > 1 ? "," : "") + json_string(line);
  return array + "]";
}

std::string result_fields(const ItemResult& result) {
  return "\"item\":" + std::to_string(result.info.number) +
         ",\"output\":" + json_string(result.info.output) + ",\"outcome\":\"" +
         outcome_name(result.outcome) + "\",\"reason\":" + json_string(result.reason) +
         ",\"time_s\":" + std::to_string(result.time.count()) +
         (result.done.empty() ? std::string() : ",\"done\":" + json_string(result.done));
}

}  // namespace

std::string json_string(std::string_view bytes) {
  std::string out = "\"";
  for (std::size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x80) {
      const std::size_t length = utf8_length(bytes, i);
      // Not UTF-8: the byte is read in the system's legacy code page.
      out += length > 0 ? std::string(bytes.substr(i, length))
                        : unicode_escape(platform::legacy_character(c));
      i += length > 0 ? length : 1;
      continue;
    }
    if (c == '"' || c == '\\')
      out += {'\\', static_cast<char>(c)};
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else if (c < 0x20 || c == 0x7F)
      out += unicode_escape(c);
    else
      out += static_cast<char>(c);
    ++i;
  }
  return out + "\"";
}

void JsonReporter::emit(const std::string& object) { events_ << object << '\n' << std::flush; }

void JsonReporter::batch_started(int items, int jobs) {
  emit("{\"event\":\"batch_start\",\"items\":" + std::to_string(items) +
       ",\"jobs\":" + std::to_string(jobs) + "}");
}

void JsonReporter::item_started(const ItemInfo& item) {
  emit("{\"event\":\"item_start\",\"item\":" + std::to_string(item.number) +
       ",\"source\":" + json_string(item.source) + ",\"output\":" + json_string(item.output) +
       ",\"frames\":" + std::to_string(item.frames) + "}");
}

void JsonReporter::pass_started(int item, int pass, int chunk, const std::string& command_line) {
  emit("{\"event\":\"pass_start\",\"item\":" + std::to_string(item) +
       ",\"pass\":" + std::to_string(pass) + chunk_field(chunk) +
       ",\"command\":" + json_string(command_line) + "}");
}

void JsonReporter::pass_ended(int item, int pass, int chunk, const std::string& problem) {
  emit("{\"event\":\"pass_end\",\"item\":" + std::to_string(item) +
       ",\"pass\":" + std::to_string(pass) + chunk_field(chunk) + ",\"ok\":" +
       (problem.empty() ? "true" : "false") + ",\"problem\":" + json_string(problem) + "}");
}

void JsonReporter::progress(const BatchProgress& progress, TimePoint now) {
  if (last_progress_ && now - *last_progress_ < json_progress_interval) return;
  last_progress_ = now;
  const std::string eta = progress.eta ? std::to_string(progress.eta->count()) : "null";
  for (const auto& item : progress.running)
    emit("{\"event\":\"progress\",\"item\":" + std::to_string(item.item) +
         ",\"pass\":" + std::to_string(item.pass) + ",\"frame\":" + std::to_string(item.frame) +
         ",\"frames\":" + std::to_string(item.frames) +
         (item.chunks > 0 ? ",\"chunks\":" + std::to_string(item.chunks) : std::string()) +
         ",\"fps\":" + (item.fps ? number(*item.fps) : "null") +
         ",\"batch_percent\":" + number(progress.percent) + ",\"eta_s\":" + eta + "}");
}

void JsonReporter::item_ended(const ItemResult& result) {
  emit("{\"event\":\"item_end\"," + result_fields(result) +
       ",\"last_lines\":" + string_array(result.last_lines) + "}");
  if (result.outcome == Outcome::failed)
    for (const auto& line : item_result_lines(result)) people_ << line << '\n';
}

void JsonReporter::note(const std::string& text) { people_ << text << '\n' << std::flush; }

void JsonReporter::batch_ended(const Summary& summary) {
  std::map<Outcome, int> counts;
  std::string items = "[";
  for (const auto& item : summary.items) {
    ++counts[item.outcome];
    items += (items.size() > 1 ? ",{" : "{") + result_fields(item) + "}";
  }
  std::string object =
      "{\"event\":\"batch_end\",\"exit_code\":" + std::to_string(summary.exit_code) +
      ",\"wall_s\":" + std::to_string(summary.wall.count());
  for (const Outcome outcome : {Outcome::ok, Outcome::failed, Outcome::skipped,
                                Outcome::interrupted, Outcome::not_run, Outcome::placeholder})
    object += ",\"" + outcome_name(outcome) + "\":" + std::to_string(counts[outcome]);
  emit(object + ",\"items\":" + items + "]}");
  // Its reader went away: people may still read standard error.
  if (!events_) people_ << '\n' << summary_table(summary, 0) << std::flush;
}

}  // namespace kobl::batch
