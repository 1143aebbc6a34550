// The three views of a batch: the live terminal bar, plain lines and JSON.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "batch/human_text.h"
#include "batch/json_reporter.h"
#include "batch/lines_reporter.h"
#include "batch/terminal_reporter.h"
#include "support/json_check.h"
#include "support/settings_home.h"
#include "support/test_support.h"

namespace kobl::batch {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Feeds hand-made batch events to the reporters and text functions and compares what they write to
// string streams, with no encoder run. two_running and failed_item give the tests a shared batch
// state, in which item 4 is both running and the one that later fails. Times are offsets added to
// t0, so the redraw and print intervals can be tested without waiting. visible_lines and read_back
// work out what a terminal or a JSON reader would be left with. The tests that read events back
// through jq are skipped where it is not available.
const TimePoint t0{};

// Each running entry is item, pass, frame, frames and speed. The second has no speed, which the
// live line shows as -- and the JSON as null. A number changed here changes the expected texts of
// several tests below.
BatchProgress two_running() {
  BatchProgress progress;
  progress.running = {{3, 1, 120, 250, 81.5}, {4, 2, 7, 1000, std::nullopt}};
  progress.items_ended = 2;
  progress.items_total = 6;
  // 41.25 is exact in binary and lies halfway between two one-decimal values. The expected texts
  // hold 41.2, so a view that rounded up to 41.3 would fail.
  progress.percent = 41.25;
  progress.elapsed = seconds(83);
  progress.eta = seconds(95);
  return progress;
}

// Item 4 is also in two_running, so ending it after that progress has to take it out of the live
// block and raise the ended count from 2 to 3.
ItemResult failed_item() {
  ItemResult result;
  result.info = {4, "/clips/b\"ad.avi", "/out/b.m2v", 1000};
  result.outcome = Outcome::failed;
  result.reason = "mencoder ended with exit code 1";
  result.last_lines = {"Cannot open file/device.", "Exiting... (error)"};
  result.time = seconds(12);
  return result;
}

// What a terminal would show: each line as it stands after its last CR,
// with the control sequences taken out.
std::vector<std::string> visible_lines(const std::string& output) {
  // Cursor movement is dropped, not carried out, so lines that a redraw would overwrite stay in
  // the result. A test that wants the current block has to look at the last lines.
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    // A redraw starts on the block's unfinished last line, so old and new text meet in one line
    // here. Cutting up to the last CR leaves the new text.
    if (const auto cr = line.rfind('\r'); cr != std::string::npos) line.erase(0, cr + 1);
    // A sequence runs from ESC to the first of the listed final letters, and the + 1 takes that
    // letter too: "\x1b[31mitem" leaves "item". Another kind of sequence needs its final letter in
    // the list.
    for (std::size_t esc; (esc = line.find('\x1b')) != std::string::npos;)
      line.erase(esc, line.find_first_of("ABCDJKm", esc) - esc + 1);
    lines.push_back(line);
  }
  return lines;
}

// The first call draws at once. A call 100 ms later is too soon and one at 260 ms late enough,
// which brackets a quarter of a second.
TEST(TerminalReporter, RedrawsInPlaceAtMostFourTimesASecond) {
  std::ostringstream out;
  TerminalReporter reporter(out, 100, false);
  BatchProgress progress = two_running();
  reporter.progress(progress, t0);
  const std::string first = out.str();
  EXPECT_EQ(visible_lines(first),
            (std::vector<std::string>{"item 3 pass 1  120/250 frames  81.5 fps",
                                      "item 4 pass 2  7/1000 frames  -- fps",
                                      "batch 2/6 items  41.2 %  elapsed 0:01:23  ETA 0:01:35"}));
  // The data differs before both later calls, so the silence at 100 ms comes from the interval
  // alone, and 130/250 shows that the redraw uses the newest state.
  progress.running[0].frame = 130;
  reporter.progress(progress, t0 + milliseconds(100));
  EXPECT_EQ(out.str(), first) << "too soon for a redraw";
  reporter.progress(progress, t0 + milliseconds(260));
  const std::string redraw = out.str().substr(first.size());
  // The block has three lines and the cursor rests on the last, hence two lines up, back to the
  // first column, then clear to the end of the screen.
  EXPECT_TRUE(redraw.starts_with("\x1b[2A\r\x1b[J")) << "back to the block's first line";
  EXPECT_NE(redraw.find("130/250"), std::string::npos);
  EXPECT_EQ(redraw.find("\x1b[3"), std::string::npos) << "no colour";
}

TEST(TerminalReporter, KeepsEveryLineWithinTheWidth) {
  std::ostringstream out;
  TerminalReporter reporter(out, 30, false);
  reporter.progress(two_running(), t0);
  ItemResult ok;
  ok.info = {2, "a.avi", "/a/very/long/folder/name/for/the/output/file.m2v", 100};
  ok.outcome = Outcome::ok;
  reporter.item_ended(ok);
  for (const auto& line : visible_lines(out.str())) {
    SCOPED_TRACE(line);
    EXPECT_LE(line.size(), 30u);
  }
  // The path gives way while number, result and time stay whole. This line has 29 characters, one
  // less than the width.
  EXPECT_NE(out.str().find("item 2 OK  /a/...m2v  0:00:00\n"), std::string::npos);
}

// No progress call follows item_ended, yet the last line has to say 3/6 already: the reporter
// updates and redraws the block by itself.
TEST(TerminalReporter, FinishedItemsScrollAboveTheLiveBlock) {
  std::ostringstream out;
  TerminalReporter reporter(out, 100, true);
  reporter.progress(two_running(), t0);
  reporter.item_ended(failed_item());
  const auto lines = visible_lines(out.str());
  const std::vector<std::string> tail(lines.end() - 8, lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "item 4 FAILED: mencoder ended with exit code 1",
                      "  source: /clips/b\"ad.avi", "  output: /out/b.m2v",
                      "  last lines of the encoder:", "    Cannot open file/device.",
                      "    Exiting... (error)", "item 3 pass 1  120/250 frames  81.5 fps",
                      "batch 3/6 items  41.2 %  elapsed 0:01:23  ETA 0:01:35"}))
      << "item 4 has left the live block and counts as ended; item 3 stays";
  EXPECT_NE(out.str().find("\x1b[31mitem 4 FAILED"), std::string::npos) << "red on a terminal";
}

TEST(LinesReporter, PlainLinesAndAProgressLineEveryTenSeconds) {
  std::ostringstream out;
  LinesReporter reporter(out, false);
  reporter.batch_started(6, 2);
  reporter.item_started({3, "a.avi", "a.m2v", 250});
  reporter.pass_started(3, 1, 0, "/usr/bin/mencoder a.avi");
  // Thirty-six calls a second apart give three lines: the call at 0 s prints nothing, those at 10,
  // 20 and 30 s do, and 35 s is too early for the next.
  for (int second = 0; second <= 35; ++second)
    reporter.progress(two_running(), t0 + seconds(second));
  // An empty reason means that the pass went well and prints "done"; the call after it has a
  // reason, which is printed.
  reporter.pass_ended(3, 1, 0, "");
  reporter.pass_ended(3, 2, 0, "mencoder ended with exit code 1");
  reporter.item_ended(failed_item());
  Summary summary;
  summary.items = {failed_item()};
  reporter.batch_ended(summary);
  const std::string text = out.str();
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  std::size_t progress_lines = 0;
  // The newline in the search text lets only lines that begin with "batch 2/6" count. Without the
  // ++at the search would find the same place for ever.
  for (std::size_t at = 0; (at = text.find("\nbatch 2/6", at)) != std::string::npos; ++at)
    ++progress_lines;
  EXPECT_EQ(progress_lines, 3u) << "at 10, 20 and 30 s";
  for (const char* line : {"batch of 6 items, 2 at a time\n", "item 3: a.avi -> a.m2v\n",
                           "item 3 pass 1: /usr/bin/mencoder a.avi\n", "item 3 pass 1 done\n",
                           "item 3 pass 2 ended: mencoder ended with exit code 1\n",
                           "    Exiting... (error)\n", "1 item: 0 OK, 1 FAILED, 0 SKIPPED"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST(LinesReporter, QuietShowsFailuresOnly) {
  std::ostringstream out;
  LinesReporter reporter(out, true);
  reporter.batch_started(2, 1);
  reporter.pass_started(1, 1, 0, "line");
  reporter.progress(two_running(), t0);
  reporter.progress(two_running(), t0 + seconds(60));
  // The copy still carries a reason and the encoder's lines, so it has to stay silent because of
  // its outcome, not for want of something to print.
  ItemResult ok = failed_item();
  ok.outcome = Outcome::ok;
  reporter.item_ended(ok);
  reporter.item_ended(failed_item());
  reporter.batch_ended(Summary{});
  // Anything printed before the failure, by the start, the pass, the progress or the good item,
  // would become the first line and fail this check.
  EXPECT_EQ(out.str().substr(0, out.str().find('\n')),
            "item 4 FAILED: mencoder ended with exit code 1");
}

// json is the whole expected literal, quotes included. label becomes part of the test's name, so
// it must be unique and made of letters, digits and underscores.
struct JsonCase {
  const char* label;
  std::string bytes;
  std::string json;
};

void PrintTo(const JsonCase& c, std::ostream* out) { *out << c.label; }

// The JSON of a text that is not UTF-8, on Windows and on Linux.
std::string legacy(const char* windows_json, const char* linux_json) {
  // Needed for bytes 80 to 9F, where the two character sets differ: 80 is U+20AC in code page 1252
  // but U+0080 in Latin-1.
  return test::on_windows ? windows_json : linux_json;
}

class JsonStrings : public ::testing::TestWithParam<JsonCase> {};

TEST_P(JsonStrings, Escape) { EXPECT_EQ(json_string(GetParam().bytes), GetParam().json); }

// Invalid input is escaped byte by byte, not dropped: E2 82 lacks its third byte and gives two
// escapes. Valid sequences pass as they are, while DEL is escaped although JSON allows it bare.
// The NUL case states its length, since a plain C string would end after the a.
INSTANTIATE_TEST_SUITE_P(
    JsonReporter, JsonStrings,
    ::testing::Values(
        JsonCase{"plain", "a b", "\"a b\""},
        JsonCase{"quote_backslash", "C:\\\"x\"", "\"C:\\\\\\\"x\\\"\""},
        JsonCase{"controls", "\r\n\t\x01\x7f", "\"\\r\\n\\t\\u0001\\u007f\""},
        JsonCase{"utf8", "caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""},
        JsonCase{"latin1", "caf\xe9", "\"caf\\u00e9\""},
        // Not UTF-8: Latin-1 on Linux, code page 1252 (as
        // here under wine) on Windows, where 0x80 is the euro.
        JsonCase{"legacy_euro", "\x80 5", legacy("\"\\u20ac 5\"", "\"\\u0080 5\"")},
        JsonCase{"cut_utf8", "\xe2\x82", legacy("\"\\u00e2\\u201a\"", "\"\\u00e2\\u0082\"")},
        JsonCase{"overlong", "\xc0\xaf", "\"\\u00c0\\u00af\""},
        JsonCase{"surrogate", "\xed\xa0\x80",
                 legacy("\"\\u00ed\\u00a0\\u20ac\"", "\"\\u00ed\\u00a0\\u0080\"")},
        JsonCase{"nul", std::string("a\0b", 3), "\"a\\u0000b\""},
        // Bytes that begin no sequence, and sequences just
        // past what UTF-8 allows; bytes A0 to FF read alike in
        // Latin-1 and code page 1252.
        JsonCase{"lead_f8", "\xf8\xa3\xa5", "\"\\u00f8\\u00a3\\u00a5\""},
        JsonCase{"lead_ff", "\xff\xbf\xbf", "\"\\u00ff\\u00bf\\u00bf\""},
        JsonCase{"lead_c1", "\xc1\xbf", "\"\\u00c1\\u00bf\""},
        JsonCase{"overlong_3", "\xe0\x9f\xbf",
                 legacy("\"\\u00e0\\u0178\\u00bf\"", "\"\\u00e0\\u009f\\u00bf\"")},
        // 8F and 90 are no characters of code page 1252: kept.
        JsonCase{"overlong_4", "\xf0\x8f\xbf\xbf", "\"\\u00f0\\u008f\\u00bf\\u00bf\""},
        JsonCase{"past_10ffff", "\xf4\x90\xa0\xa0", "\"\\u00f4\\u0090\\u00a0\\u00a0\""},
        // The edges of what is allowed pass as they are.
        JsonCase{"edges", "\xc2\xa0\xe0\xa0\xa0\xed\x9f\xbf\xf0\x90\xa0\xa0\xf4\x8f\xbf\xbf",
                 "\"\xc2\xa0\xe0\xa0\xa0\xed\x9f\xbf\xf0\x90\xa0\xa0\xf4\x8f\xbf\xbf\""}),
    [](const auto& info) { return std::string(info.param.label); });

using test::jq;

TEST(JsonReporter, EveryEventIsOneJsonObjectALine) {
  if (!test::jq_available()) GTEST_SKIP() << "needs jq, a Linux program";
  std::ostringstream events, people;
  JsonReporter reporter(events, people);
  reporter.batch_started(6, 2);
  reporter.item_started({4, "/clips/caf\xe9.avi", "/out/b.m2v", 1000});
  reporter.pass_started(4, 1, 0, "\"/usr/bin/mencoder\" -o \"b.m2v\"");
  // One call gives one event for each running item, here two. Unlike in the plain lines, the very
  // first call is reported.
  reporter.progress(two_running(), t0);
  reporter.progress(two_running(), t0 + milliseconds(100));  // within the interval: nothing
  reporter.pass_ended(4, 1, 0, "mencoder ended with exit code 1");
  reporter.item_ended(failed_item());
  Summary summary;
  summary.items = {failed_item()};
  summary.exit_code = 1;
  summary.wall = seconds(14);
  reporter.batch_ended(summary);

  test::TempDir dir;
  test::write_file(dir.file("events.json"), events.str());
  EXPECT_EQ(jq(".event", dir.file("events.json")),
            "\"batch_start\"\n\"item_start\"\n\"pass_start\"\n\"progress\"\n\"progress\"\n"
            "\"pass_end\"\n\"item_end\"\n\"batch_end\"\n");
  EXPECT_EQ(
      jq("select(.event==\"progress\")", dir.file("events.json")),
      "{\"event\":\"progress\",\"item\":3,\"pass\":1,\"frame\":120,\"frames\":250,\"fps\":81."
      "5,\"batch_percent\":41.2,\"eta_s\":95}\n"
      "{\"event\":\"progress\",\"item\":4,\"pass\":2,\"frame\":7,\"frames\":1000,\"fps\":null,"
      "\"batch_percent\":41.2,\"eta_s\":95}\n");
  EXPECT_EQ(jq("select(.event==\"item_start\").source", dir.file("events.json")),
            "\"/clips/caf\xc3\xa9.avi\"\n");
  EXPECT_EQ(jq("select(.event==\"item_end\") | [.outcome, .reason, .last_lines[1]]",
               dir.file("events.json")),
            "[\"failed\",\"mencoder ended with exit code 1\",\"Exiting... (error)\"]\n");
  // The exit code is the one set above. The counts 0 and 1 have to follow from the outcomes in
  // summary.items, as the test sets no totals.
  EXPECT_EQ(jq("select(.event==\"batch_end\") | [.exit_code, .ok, .failed, .items[0].item]",
               dir.file("events.json")),
            "[1,0,1,4]\n");
  EXPECT_NE(people.str().find("item 4 FAILED"), std::string::npos) << "people read stderr";
}

// Every byte that may begin a sequence, alone and before the second bytes
// where UTF-8's rules change, each text between ASCII marks.
std::vector<std::string> every_lead_byte() {
  // The tails lie at the limits for a second byte: at least A0 after E0, at most 9F after ED, at
  // least 90 after F0, at most 8F after F4. With 128 leads and 15 tails this makes 1920 texts.
  const std::vector<std::string> tails = {
      "",         "\x80",         "\x8f",         "\x90",         "\x9f",
      "\xa0",     "\xbf",         "\x80\x80",     "\x90\x80",     "\xa0\x80",
      "\xbf\xbf", "\x80\x80\x80", "\x8f\xbf\xbf", "\x90\x80\x80", "\xbf\xbf\xbf"};
  std::vector<std::string> texts;
  // The counter is an int because an unsigned char would wrap from FF to 0 and never end the loop.
  // Bytes 80 to BF, which can only continue a sequence, are tried as leads too.
  for (int lead = 0x80; lead <= 0xFF; ++lead)
    for (const auto& tail : tails)
      texts.push_back("<" + std::string(1, static_cast<char>(lead)) + tail + ">");
  return texts;
}

// What a reader of the JSON gets back: the longest valid run of bytes as it
// is, any other byte as the character of its code (Latin-1, as on Linux).
std::string read_back(std::string_view bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size();) {
    // Starts with four bytes, the longest UTF-8 sequence, and shortens until the piece is valid. A
    // piece may hold several short characters, which does no harm as it is copied unchanged.
    std::size_t valid = std::min<std::size_t>(4, bytes.size() - i);
    while (valid > 0 && !test::strict_utf8(bytes.substr(i, valid))) --valid;
    if (valid > 0) {
      text += bytes.substr(i, valid);
      i += valid;
      continue;
    }
    // Only bytes from 80 up come here, since an ASCII byte is valid alone, so two bytes are
    // enough: E9 gives C0 | 3 = C3 and 80 | 29 = A9.
    const auto byte = static_cast<unsigned char>(bytes[i++]);
    text += {static_cast<char>(0xC0 | byte >> 6), static_cast<char>(0x80 | (byte & 0x3F))};
  }
  return text;
}

std::string hex(std::string_view bytes) {
  std::string text;
  char digits[4];
  for (const unsigned char byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02x ", byte);
    text += digits;
  }
  return text;
}

// Each field a reader gets, checked with jq and with a strict UTF-8 check
// of our own: the lines are valid UTF-8 whatever the bytes were.
TEST(JsonReporter, EveryLeadByteReadsBackAsValidUtf8) {
  if (!test::jq_available()) GTEST_SKIP() << "needs jq, a Linux program";
  std::ostringstream events, people;
  JsonReporter reporter(events, people);
  const auto texts = every_lead_byte();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ItemResult result;
    result.info = {static_cast<int>(i) + 1, texts[i], texts[i], 20};
    result.outcome = Outcome::ok;
    result.last_lines = {texts[i]};
    reporter.item_started(result.info);
    reporter.item_ended(result);
  }
  EXPECT_TRUE(test::strict_utf8(events.str()));
  test::TempDir dir;
  test::write_file(dir.file("events.json"), events.str());
  // Each item gives four lines: source and output from item_start, output and encoder line from
  // item_end. No text holds a newline, so one line is one field. The else branch takes every other
  // event, so a new kind of event in this stream would shift the lines.
  std::istringstream fields(
      jq("if .event == \"item_start\" then .source, .output else .output, .last_lines[0] end",
         dir.file("events.json"), true));
  // Mismatches are gathered and reported once, with the first as the example. A missing line
  // leaves got empty and counts as wrong too.
  std::vector<std::string> wrong;
  for (const auto& text : texts)
    for (int field = 0; field < 4; ++field)
      if (std::string got; !std::getline(fields, got) || got != read_back(text))
        wrong.push_back(hex(text) + "-> " + hex(got));
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " fields read back wrong, the first:\n"
                             << (wrong.empty() ? "" : wrong.front());
}

struct ControlCase {
  const char* label;
  std::string line;
  std::string shown;
};

void PrintTo(const ControlCase& c, std::ostream* out) { *out << c.label; }

class EncoderLines : public ::testing::TestWithParam<ControlCase> {};

TEST_P(EncoderLines, ShowControlCharactersAsCodes) {
  EXPECT_EQ(visible_controls(GetParam().line), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    HumanText, EncoderLines,
    ::testing::Values(
        ControlCase{"plain", "Exiting... (error)", "Exiting... (error)"},
        ControlCase{"colour", "\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
        ControlCase{"title", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
        ControlCase{"nul_and_del", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
        ControlCase{"every_other_c0", "\x01\x08\x0b\x0c\x1f", "\\x01\\x08\\x0b\\x0c\\x1f"},
        ControlCase{"tab_stays", "a\tb", "a\tb"},
        ControlCase{"utf8_and_latin1_stay", "caf\xc3\xa9 caf\xe9", "caf\xc3\xa9 caf\xe9"}),
    [](const auto& info) { return std::string(info.param.label); });

// Whatever shows a failure gets the encoder's lines with their controls
// made visible: the plain lines, the live view and the JSON events.
TEST(EncoderLines, NoReporterPassesAControlByteOn) {
  ItemResult result = failed_item();
  // On a terminal the first line would clear the screen and set the title. The second states its
  // length of 8, or the string would end at the NUL.
  result.last_lines = {"\x1b[2J\x1b]0;owned\x07", std::string("nul\0here", 8)};
  const std::string report =
      "  last lines of the encoder:\n    \\x1b[2J\\x1b]0;owned\\x07\n    nul\\x00here\n";
  std::ostringstream lines, live, events, people;
  LinesReporter(lines, false).item_ended(result);
  TerminalReporter(live, 80, false, [] { return true; }).item_ended(result);
  JsonReporter(events, people).item_ended(result);
  EXPECT_TRUE(lines.str().ends_with(report)) << lines.str();
  EXPECT_NE(live.str().find(report), std::string::npos) << live.str();
  EXPECT_TRUE(people.str().ends_with(report)) << people.str();
  EXPECT_NE(
      events.str().find("\"last_lines\":[\"\\\\x1b[2J\\\\x1b]0;owned\\\\x07\",\"nul\\\\x00here\"]"),
      std::string::npos)
      << events.str();
}

TEST(SummaryTable, ListsEveryItemThenTheTotals) {
  Summary summary;
  ItemResult ok;
  ok.info = {1, "a.avi", "out/a.m2v", 52};
  ok.outcome = Outcome::ok;
  ok.time = seconds(65);
  // The copy keeps the 65 s of the first item, but a skipped item has to show a dash as its time.
  ItemResult skipped = ok;
  skipped.info.number = 2;
  skipped.outcome = Outcome::skipped;
  summary.items = {ok, skipped, failed_item()};
  summary.wall = seconds(3725);
  // A width of 0 sets no limit. Rows follow the order of summary.items and keep the items' own
  // numbers, so 4 comes after 2.
  EXPECT_EQ(summary_table(summary, 0),
            "item  output      frames      time  result\n"
            "   1  out/a.m2v       52   0:01:05  OK\n"
            "   2  out/a.m2v       52         -  SKIPPED\n"
            "   4  /out/b.m2v    1000   0:00:12  FAILED: mencoder ended with exit code 1\n"
            "3 items: 1 OK, 1 FAILED, 1 SKIPPED; wall time 1:02:05\n");
}

struct WidthCase {
  std::size_t columns;
  const char* batch_line;
  const char* item_line;
};

class LiveLines : public ::testing::TestWithParam<WidthCase> {};

// The percent and the item's pass outlast the clocks and the speed.
TEST_P(LiveLines, LeaveOutWhatDoesNotFitAndKeepThePercent) {
  const BatchProgress progress = two_running();
  EXPECT_EQ(batch_progress_text(progress, GetParam().columns), GetParam().batch_line);
  EXPECT_EQ(item_progress_text(progress.running[0], GetParam().columns), GetParam().item_line);
}

// The full batch line takes 53 columns. It loses the elapsed time first (36 left), then the ETA
// (23 left), and is cut off only when even that is too long, as at 20. The item line fits 39
// exactly, then takes 29 without the speed and 13 without the frames.
INSTANTIATE_TEST_SUITE_P(
    HumanText, LiveLines,
    ::testing::Values(WidthCase{0, "batch 2/6 items  41.2 %  elapsed 0:01:23  ETA 0:01:35",
                                "item 3 pass 1  120/250 frames  81.5 fps"},
                      WidthCase{39, "batch 2/6 items  41.2 %  ETA 0:01:35",
                                "item 3 pass 1  120/250 frames  81.5 fps"},
                      WidthCase{30, "batch 2/6 items  41.2 %", "item 3 pass 1  120/250 frames"},
                      WidthCase{20, "batch 2/6 items  41.", "item 3 pass 1"}),
    [](const auto& info) { return "columns_" + std::to_string(info.param.columns); });

// Long paths on a narrow terminal: each line fits, each result keeps its
// word, a path loses its middle and a reason its end.
TEST(SummaryTable, FitsANarrowTerminalAndKeepsEachResultWord) {
  Summary summary;
  ItemResult ok;
  ok.info = {1, "a.avi", "/home/anna/Videos/holiday 2025/first evening.m2v", 52};
  ok.outcome = Outcome::ok;
  ItemResult placeholder = ok;
  placeholder.info.number = 2;
  placeholder.outcome = Outcome::placeholder;
  placeholder.reason = "pass 1 ended with exit code 1; an empty placeholder was written";
  summary.items = {ok, placeholder, failed_item()};
  for (const std::size_t columns : {100u, 60u, 40u, 32u}) {
    SCOPED_TRACE(columns);
    const std::string text = summary_table(summary, columns);
    SCOPED_TRACE(text);
    std::istringstream table(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(table, line);) {
      EXPECT_LE(line.size(), columns) << line;
      lines.push_back(line);
    }
    // An ASSERT, because the checks below read the lines by index: header, three items, then the
    // totals.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_TRUE(lines[1].ends_with("  OK")) << lines[1];
    EXPECT_TRUE(lines[1].starts_with("   1  /hom")) << lines[1];
    EXPECT_NE(lines[1].find("..."), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("  PLACEHOLDER"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find("  FAILED"), std::string::npos) << lines[3];
    EXPECT_NE(lines[4].find("3 items: 1 OK,"), std::string::npos) << lines[4];
  }
  const std::string wide = summary_table(summary, 100);
  EXPECT_NE(wide.find("0:00:12  FAILED: mencoder ended with exit code 1\n"), std::string::npos)
      << "room for the whole reason, frames and time:\n"
      << wide;
}

}  // namespace
}  // namespace kobl::batch
