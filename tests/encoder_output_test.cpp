/*
 * Checks the reader of mencoder's output, which separates status lines from other text. feed()
 * takes pieces of any size, returns the newest status that a piece completed and keeps an
 * unfinished line for the next call; finish() then handles a last line without an end. Lines that
 * are no status go into a short history, read through last_lines().
 */
#include "encode/encoder_output.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace kobl {
namespace {

// Pass 1 of Debian's mencoder on a 100-frame clip, 52 frames asked for:
// its banner, one status line per frame ended by CR, and its closing lines.
std::string real_capture() { return test::read_file(KOBL_TEST_DATA "/mencoder_pass1_output.txt"); }

// Every status line seen when the text arrives in chunks of `size` bytes.
std::vector<StatusLine> statuses_in_chunks(const std::string& text, std::size_t size,
                                           EncoderOutput& output) {
  std::vector<StatusLine> seen;
  // At most one status comes back per chunk, so large chunks yield fewer entries than the text has
  // status lines.
  for (std::size_t at = 0; at < text.size(); at += size)
    if (auto status = output.feed(std::string_view(text).substr(at, size))) seen.push_back(*status);
  if (auto status = output.finish()) seen.push_back(*status);
  return seen;
}

TEST(EncoderOutput, ReadsEveryFrameOfTheRealCaptureWhateverTheChunks) {
  const std::string text = real_capture();
  for (const std::size_t size : {std::size_t{1}, std::size_t{7}, std::size_t{100}, text.size()}) {
    SCOPED_TRACE("chunks of " + std::to_string(size));
    // An unfinished line carries over between calls, so each chunk size needs a reader of its own.
    EncoderOutput output;
    const auto seen = statuses_in_chunks(text, size, output);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), (StatusLine{52, 46.22}));
    if (size == 1) {  // then every line is its own chunk's newest
      ASSERT_EQ(seen.size(), 52u);
      for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].frame, std::int64_t(i) + 1);
      EXPECT_EQ(seen[0].fps, 0.0);
    }
    const auto last = output.last_lines();
    // 20 lines is the size of the history when the constructor gets no number.
    ASSERT_EQ(last.size(), 20u);
    EXPECT_EQ(last.back(),
              "Video stream: 1277.238 kbit/s  (159654 B/s)  size: 332082 bytes  2.080 secs  52 "
              "frames");
    EXPECT_EQ(last[last.size() - 2], "Flushing video frames.");
    for (const auto& line : last) EXPECT_EQ(line.find("Pos:"), std::string::npos) << line;
  }
}

struct StatusCase {
  // Becomes part of the test's name, so it has to be unique and made of letters, digits and
  // underscores.
  const char* label;
  const char* line;
  std::optional<StatusLine> expected;
};

class StatusLineForms : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusLineForms, Parse) {
  EXPECT_EQ(parse_status_line(GetParam().line), GetParam().expected);
}

// A status may follow other text on its line. The frame number counts once its f has arrived,
// since a 25 cut short could be the start of 250; the rate may be absent.
INSTANTIATE_TEST_SUITE_P(
    EncoderOutput, StatusLineForms,
    ::testing::Values(
        StatusCase{"float_fps",
                   "Pos:   4.8s    120f (41%) 81.50fps Trem:   0min   3mb  A-V:0.000 [4012:0]",
                   StatusLine{120, 81.5}},
        StatusCase{"integer_fps",
                   "Pos:   4.8s    120f (41%)  81fps Trem:   0min   3mb  A-V:0.000 [4012:0]",
                   StatusLine{120, 81.0}},
        StatusCase{"wide_numbers",
                   "Pos:12345.6s 1234567f (99%) 1234.00fps Trem:9999min 4321mb  A-V:0.000 [1:0]",
                   StatusLine{1234567, 1234.0}},
        StatusCase{"after_a_warning", "1 duplicate frame(s)!Pos:   1.0s     25f ( 9%)  12fps",
                   StatusLine{25, 12.0}},
        StatusCase{"cut_before_fps", "Pos:   1.0s     25f (", StatusLine{25, std::nullopt}},
        StatusCase{"cut_in_frames", "Pos:   1.0s     25", std::nullopt},
        StatusCase{"no_status", "Flushing video frames.", std::nullopt},
        StatusCase{"not_a_number", "Pos:   x.0s     25f", std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(EncoderOutput, KeepsTheLastOtherLinesAndDropsBlankOnes) {
  EncoderOutput output(3);
  // One chunk brings CR LF, blank lines, a status and a half line. The blanks and the status stay
  // out of the history, and "fo" waits for "ur". finish() then adds "four", and with room for
  // three lines "one" drops out.
  output.feed("one\r\ntwo\n\n   \nPos:   0.1s      2f ( 1%)  2fps\rthree\nfo");
  EXPECT_EQ(output.last_lines(), (std::vector<std::string>{"one", "two", "three"}));
  output.feed("ur");
  EXPECT_EQ(output.finish(), std::nullopt);
  EXPECT_EQ(output.last_lines(), (std::vector<std::string>{"two", "three", "four"}));
}

TEST(EncoderOutput, ALineWithoutEndStaysBounded) {
  EncoderOutput output;
  output.feed(std::string(100000, 'x'));
  output.finish();
  // Of the 100000 characters 4096 are kept, so output without line ends cannot fill the memory.
  ASSERT_EQ(output.last_lines().size(), 1u);
  EXPECT_EQ(output.last_lines()[0].size(), 4096u);
}

}  // namespace
}  // namespace kobl
