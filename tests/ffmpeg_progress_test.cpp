// ffmpeg's statistics lines read for the progress, in mencoder's shape:
// line forms, and a real capture cut into chunks of any size.

#include "encode/ffmpeg_progress.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace kobl {
namespace {

struct StatsCase {
  const char* label;
  const char* line;
  // nullopt marks a line the parser must refuse; such a line then counts as ordinary output.
  std::optional<StatusLine> expected;
};

// gtest prints a failing case through this operator; without it the report would show the struct
// as raw bytes.
std::ostream& operator<<(std::ostream& out, const StatsCase& c) { return out << c.label; }

class StatsLineForms : public ::testing::TestWithParam<StatsCase> {};

TEST_P(StatsLineForms, Parse) {
  EXPECT_EQ(parse_ffmpeg_status_line(GetParam().line), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    FfmpegProgress, StatsLineForms,
    ::testing::Values(
        StatsCase{"first", "frame=    1 fps=0.0 q=0.0 size=       0kB time=00:00:00.00 bitrate=N/A",
                  StatusLine{1, 0.0}},
        StatsCase{"fps_in_tenths", "frame=   29 fps=9.5 q=17.6 size=     512kB",
                  StatusLine{29, 9.5}},
        StatsCase{"fps_whole", "frame=   37 fps= 10 q=7.5 size=     768kB", StatusLine{37, 10}},
        StatsCase{"last", "frame=   60 fps= 11 q=11.5 Lsize=    1446kB time=00:00:02.36",
                  StatusLine{60, 11}},
        StatsCase{"wide_numbers", "frame=123456 fps=250 q=2.0 size=  999999kB",
                  StatusLine{123456, 250}},
        StatsCase{"after_other_text", "x  frame=  5 fps=2.5 q=1.0", StatusLine{5, 2.5}},
        StatsCase{"key_frame_is_no_count", "keyframe=5 fps=1.0 q=1.0", std::nullopt},
        StatsCase{"no_number", "frame=abc fps=1.0", std::nullopt},
        StatsCase{"no_fps", "frame=  5 q=1.0 size=0kB", std::nullopt},
        StatsCase{"fps_without_number", "frame=  5 fps=N/A", std::nullopt},
        StatsCase{"mencoder_status", "Pos:   2.0s     50f (48%) 45.54fps Trem:   0min   0mb",
                  std::nullopt},
        StatsCase{"stream_mapping", "Stream mapping:", std::nullopt},
        StatsCase{"empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

// Pass 1 of ffmpeg 5.1 by KOBL's line on a 60-frame clip: its stream
// descriptions, statistics every half second ended by CR, its closing line.
std::string real_capture() { return test::read_file(KOBL_TEST_DATA "/ffmpeg_pass1_output.txt"); }

TEST(FfmpegProgress, ReadsTheRealCaptureWhateverTheChunks) {
  const std::string text = real_capture();
  // One frame count for each statistics line of the capture, in order.
  const std::vector<std::int64_t> frames = {1, 5, 7, 13, 18, 29, 37, 43, 49, 56, 60};
  for (const std::size_t size : {std::size_t{1}, std::size_t{7}, std::size_t{100}, text.size()}) {
    SCOPED_TRACE("chunks of " + std::to_string(size));
    // The limit of 20 kept lines is above the 18 the capture leaves, so none is pushed out and
    // front() below is the first of them.
    EncoderOutput output(20, parse_ffmpeg_status_line);
    std::vector<StatusLine> seen;
    // feed() returns at most one status for a chunk, its newest, so bigger chunks pass over
    // earlier ones. Only the last status is therefore the same for each size, and the full list is
    // compared just for single bytes.
    for (std::size_t at = 0; at < text.size(); at += size)
      if (auto status = output.feed(std::string_view(text).substr(at, size)))
        seen.push_back(*status);
    // A last line without a line end is still pending after the loop; finish() has to come before
    // the checks so that it counts too.
    if (auto status = output.finish()) seen.push_back(*status);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), (StatusLine{60, 11}));
    if (size == 1) {  // then every line is its own chunk's newest
      ASSERT_EQ(seen.size(), frames.size());
      for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].frame, frames[i]);
    }
    const auto last = output.last_lines();
    ASSERT_EQ(last.size(), 18u);
    EXPECT_EQ(last.front(), "ffmpeg stats and -progress period set to 0.5.");
    EXPECT_TRUE(last.back().starts_with("video:1446kB audio:0kB")) << last.back();
    // A statistics line that was parsed must not also take a place among the kept lines.
    for (const auto& line : last) EXPECT_EQ(line.find("frame="), std::string::npos) << line;
  }
}

TEST(FfmpegProgress, KeepsOnlyTheNewestOtherLines) {
  EncoderOutput output(2, parse_ffmpeg_status_line);
  // CR, LF and CRLF each end a line here. The blank line and the statistics line are not kept, so
  // "one", "two" and "three" compete for two places and "one" goes. Had the blank line been kept,
  // "two" would be gone as well.
  EXPECT_EQ(output.feed("one\ntwo\r\n  \nframe=  3 fps=1.0 q=2.0\rthree"), (StatusLine{3, 1.0}));
  EXPECT_EQ(output.finish(), std::nullopt);
  EXPECT_EQ(output.last_lines(), (std::vector<std::string>{"two", "three"}));
}

}  // namespace
}  // namespace kobl
