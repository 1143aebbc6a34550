/*
 * Writes the events of a batch to events_ as JSON, one object a line, and sends what people should
 * read to people_. Each event method builds its object as text and passes it to emit, the one
 * place that writes to events_. Free text has to go through json_string, which escapes quotes and
 * line ends and so keeps an object whole and on its line. The state kept here between calls is the
 * time of the last progress report.
 */
#include "batch/json_reporter.h"

#include <cstdio>
#include <map>

#include "batch/human_text.h"
#include "platform/platform.h"

namespace kobl::batch {

namespace {

// What may follow a lead byte (RFC 3629): the sequence's length and the
// range of its second byte, which rules out overlong forms, surrogates and
// code points past U+10FFFF. Length 0: no lead byte.
struct LeadRule {
  std::size_t length;
  unsigned char second_low, second_high;
};

LeadRule lead_rule(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  // Tested ahead of the E1 to EF range, which holds ED too: after it, the surrogate ED A0 80 would
  // pass as valid.
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};  // C0, C1 and F5 to FF never begin a sequence
}

// The length of the valid UTF-8 sequence at `at`, or 0.
std::size_t utf8_length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const LeadRule rule = lead_rule(byte(at));
  // The length is checked before any later byte is read, so a sequence cut off by the end of the
  // text counts as invalid and nothing past the end is touched.
  if (rule.length == 0 || at + rule.length > text.size()) return 0;
  if (byte(at + 1) < rule.second_low || byte(at + 1) > rule.second_high) return 0;
  // Only the second byte has a range that depends on the lead; the later ones need just the top
  // bits 10, that is 80 to BF.
  for (std::size_t i = 2; i < rule.length; ++i)
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  return rule.length;
}

// Pads to the four hex digits a JSON escape needs: 0x7F gives 007f after the backslash and u.
std::string unicode_escape(char32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "\\u%04x", static_cast<unsigned>(code));
  return text;
}

// One digit after the point, rounded: 81.46 gives 81.5.
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// These words are both the values of "outcome" and the keys of the counts in batch_end, so
// changing one changes both for whoever reads the events.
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

std::string limit_name(FitLimit limit) {
  switch (limit) {
    case FitLimit::share: return "share";
    case FitLimit::max_rate: return "max_rate";
    case FitLimit::quantizer_floor: return "quantizer_floor";
    case FitLimit::lowest_rate: return "lowest_rate";
  }
  return "share";
}

// Only a chunked item's events name a chunk.
std::string chunk_field(int chunk) {
  return chunk > 0 ? ",\"chunk\":" + std::to_string(chunk) : std::string();
}

// The encoder's lines, shown as people see them.
std::string last_lines_array(const std::vector<std::string>& lines) {
  std::string array = "[";
  // A size above 1 means that an element already follows the bracket, so a comma is due.
  for (const auto& line : lines)
    array += (array.size() > 1 ? "," : "") + json_string(visible_controls(line));
  return array + "]";
}

// Fields without their braces, so that item_end can add last_lines after them and batch_end can
// put them in its array. "reason" is written even when empty, "done" only when there is one.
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
    // Unsigned, because where char is signed the bytes from 80 up would be negative and miss the
    // next test.
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x80) {
      // A bad byte is escaped alone and the scan moves on by one, so the bytes after it are judged
      // afresh. In E9 74 the E9 starts no valid sequence and is escaped, and 74 is then copied as
      // a plain t.
      const std::size_t length = utf8_length(bytes, i);
      // Not UTF-8: the byte is read in the system's legacy code page.
      out += length > 0 ? std::string(bytes.substr(i, length))
                        : unicode_escape(platform::legacy_character(c));
      i += length > 0 ? length : 1;
      continue;
    }
    // JSON demands escapes for the quote, the backslash and everything below 20; DEL is allowed
    // raw but is escaped as well.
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

// Flushed at each event, so that a program reading through a pipe sees it at once and not when a
// buffer fills.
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

// An empty problem means that the pass ended well; "ok" is derived from it, so the two fields
// cannot disagree.
void JsonReporter::pass_ended(int item, int pass, int chunk, const std::string& problem) {
  emit("{\"event\":\"pass_end\",\"item\":" + std::to_string(item) +
       ",\"pass\":" + std::to_string(pass) + chunk_field(chunk) + ",\"ok\":" +
       (problem.empty() ? "true" : "false") + ",\"problem\":" + json_string(problem) + "}");
}

void JsonReporter::progress(const BatchProgress& progress, TimePoint now) {
  // One clock serves the whole batch: a call either reports every running item or none. The first
  // call passes because no time is stored yet, and a call that comes too early is dropped, not
  // kept for later.
  if (last_progress_ && now - *last_progress_ < json_progress_interval) return;
  last_progress_ = now;
  // The time left belongs to the batch, so each item's line repeats the same value, or null while
  // there is no estimate.
  const std::string eta = progress.eta ? std::to_string(progress.eta->count()) : "null";
  for (const auto& item : progress.running)
    emit("{\"event\":\"progress\",\"item\":" + std::to_string(item.item) +
         ",\"pass\":" + std::to_string(item.pass) + ",\"frame\":" + std::to_string(item.frame) +
         ",\"frames\":" + std::to_string(item.frames) +
         (item.chunks > 0 ? ",\"chunks\":" + std::to_string(item.chunks) : std::string()) +
         ",\"fps\":" + (item.fps ? number(*item.fps) : "null") +
         ",\"batch_percent\":" + number(progress.percent) + ",\"eta_s\":" + eta + "}");
}

// Each result becomes an event, but only a failure is also told to people, in full since no column
// limit is given.
void JsonReporter::item_ended(const ItemResult& result) {
  emit("{\"event\":\"item_end\"," + result_fields(result) +
       ",\"last_lines\":" + last_lines_array(result.last_lines) + "}");
  if (result.outcome == Outcome::failed)
    for (const auto& line : item_result_lines(result)) people_ << line << '\n';
}

void JsonReporter::note(const std::string& text) { people_ << text << '\n' << std::flush; }

void JsonReporter::fit_plan(const FitPlan& plan) {
  std::string items = "[";
  // The comma is made a std::string first because two plain character pointers cannot be added.
  for (const auto& item : plan.items)
    items += std::string(items.size() > 1 ? "," : "") + "{\"item\":" + std::to_string(item.number) +
             ",\"ecl_rate\":" + std::to_string(item.ecl_rate) +
             ",\"rate\":" + std::to_string(item.rate) +
             ",\"predicted_bytes\":" + std::to_string(item.predicted_bytes) + ",\"limit\":\"" +
             limit_name(item.limit) + "\"}";
  emit("{\"event\":\"fit_plan\",\"size\":" + std::to_string(plan.size) + ",\"aim\":" +
       std::to_string(plan.aim) + ",\"finished_bytes\":" + std::to_string(plan.finished_bytes) +
       ",\"predicted_bytes\":" + std::to_string(plan.predicted_total) + ",\"short_of_size\":" +
       (plan.short_of_size ? "true" : "false") + ",\"items\":" + items + "]}");
  // The base class still handles the plan in its own way, once the event is out.
  Reporter::fit_plan(plan);
}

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
  // Looking up an outcome that no item had yields 0, so all six keys are there in a fixed order:
  // three items done and one failed give "ok":3, "failed":1 and four zeros.
  for (const Outcome outcome : {Outcome::ok, Outcome::failed, Outcome::skipped,
                                Outcome::interrupted, Outcome::not_run, Outcome::placeholder})
    object += ",\"" + outcome_name(outcome) + "\":" + std::to_string(counts[outcome]);
  // emit flushes, so a failed write already shows in the state of events_ when it is tested next.
  emit(object + ",\"items\":" + items + "]}");
  // Its reader went away: people may still read standard error.
  if (!events_) people_ << '\n' << summary_table(summary, 0) << std::flush;
}

}  // namespace kobl::batch
