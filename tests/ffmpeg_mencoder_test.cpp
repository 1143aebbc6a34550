// The ffmpeg line against the real encoders: the two passes of an item by
// ffmpeg write the very bytes that the two passes of its mencoder line
// write, and a chunk's line encodes exactly the chunk's frames of a
// long-GOP source.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

#include "encode/build_command.h"
#include "encode/ffmpeg_line.h"
#include "encode/ffmpeg_progress.h"
#include "encode/settings_file.h"
#include "support/probe.h"
#include "support/test_support.h"

namespace kobl {
namespace {

namespace fs = std::filesystem;
using test::output_of;

constexpr const char* mencoder = "/usr/bin/mencoder";
constexpr int clip_frames = 60;

std::string quoted(const std::string& path) { return "'" + path + "'"; }
int run(const std::string& command) { return std::system(command.c_str()); }

// The last statistics line of ffmpeg's captured output.
std::optional<StatusLine> last_status(const std::string& capture) {
  EncoderOutput output(20, parse_ffmpeg_status_line);
  auto newest = output.feed(test::read_file(capture));
  if (auto last = output.finish()) newest = last;
  return newest;
}

CommandLine ffmpeg_command(const FfmpegLine& line) {
  if (const auto* error = std::get_if<std::string>(&line)) {
    ADD_FAILURE() << "refused: " << *error;
    return {};
  }
  return std::get<CommandLine>(line);
}

// The clips, made once for every test here.
class RealEncoders : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ffmpeg_ = output_of("command -v ffmpeg");
    while (!ffmpeg_.empty() && ffmpeg_.back() == '\n') ffmpeg_.pop_back();
    if (ffmpeg_.empty() || output_of("command -v ffprobe").empty() || !fs::exists(mencoder)) return;
    dir_ = std::make_unique<test::TempDir>();
    make_clips();
  }
  static void TearDownTestSuite() { dir_.reset(); }

  void SetUp() override {
    if (!dir_) GTEST_SKIP() << "needs mencoder, ffmpeg and ffprobe";
  }

  static std::string file(const std::string& name) { return dir_->file(name); }

  // Noise, so that the rate control has work to do: small differences in
  // its settings show in the bytes.
  static void make_clips() {
    const auto make = [](const std::string& size_and_rate) {
      return "ffmpeg -v error -y -f lavfi -i 'testsrc2=" + size_and_rate +
             ",noise=alls=20:allf=t' -frames:v " + std::to_string(clip_frames) +
             " -pix_fmt yuv420p -c:v ffv1 ";
    };
    const std::string pal = make("size=720x576:rate=25");
    const std::string ntsc = make("size=720x480:rate=30000/1001");
    const std::string interlaced = "-vf setfield=tff -flags +ilme+ildct ";
    ASSERT_EQ(run(pal + quoted(file("progressive.avi"))), 0);
    ASSERT_EQ(run(pal + interlaced + quoted(file("interlaced.avi"))), 0);
    ASSERT_EQ(run(ntsc + quoted(file("ntsc_progressive.avi"))), 0);
    ASSERT_EQ(run(ntsc + interlaced + quoted(file("ntsc_interlaced.avi"))), 0);
    // 4:2:2, as HuffYUV captures often are: both encoders code it 4:2:0.
    std::string chroma_422 = pal;
    chroma_422.replace(chroma_422.find("yuv420p -c:v ffv1"), 17, "yuv422p -c:v huffyuv");
    ASSERT_EQ(run(chroma_422 + quoted(file("progressive_422.avi"))), 0);
    // Every frame differs from the next; key frames 50 apart, B-frames
    // between, so that no cut by seeking lands on a frame by chance.
    ASSERT_EQ(run("ffmpeg -v error -y -f lavfi -i "
                  "'testsrc=size=720x576:rate=25,scroll=horizontal=0.003' -frames:v 100 "
                  "-pix_fmt yuv420p -c:v mpeg4 -q:v 2 -g 50 -bf 2 " +
                  quoted(file("numbered.avi"))),
              0);
  }

  static inline std::string ffmpeg_;
  static inline std::unique_ptr<test::TempDir> dir_;
};

// A quantiser matrix that grows along its diagonals from `corner`, by
// `step` a diagonal: none of libavcodec's own.
std::string ramp_matrix(int corner, int step) {
  std::string values;
  for (int at = 0; at < 64; ++at)
    values += (at == 0 ? "" : ",") + std::to_string(corner + (at / 8 + at % 8) * step);
  return values;
}

// The DVD author's options: closed GOPs (which libavcodec takes only with
// scene-change detection off), 10-bit DC and matrices of their own.
std::string dvd_options() {
  return std::string(default_libav_text) +
         ":cgop:sc_threshold=1000000000:dc=10:intra_matrix=" + ramp_matrix(8, 3) +
         ":inter_matrix=" + ramp_matrix(16, 2);
}

// Each field of the stream's headers, with its value where ffmpeg's header
// trace first shows it.
std::map<std::string, std::string> header_fields(const std::string& path) {
  std::istringstream trace(output_of("ffmpeg -v trace -i " + quoted(path) +
                                     " -c copy -bsf:v trace_headers -f null - 2>&1"));
  std::map<std::string, std::string> fields;
  for (std::string line; std::getline(trace, line);) {
    if (!line.starts_with("[trace_headers")) continue;
    std::istringstream words(line.substr(line.find(']') + 1));
    std::string offset, name, bits, equals, value;
    if (words >> offset >> name >> bits >> equals >> value && equals == "=")
      fields.emplace(name, value);
  }
  return fields;
}

struct SameStreamCase {
  const char* label;
  const char* clip;
  bool progressive;
  bool alternate_scan;
  std::int32_t widescreen;
  std::int32_t top_first;
  std::string libav;
  std::int32_t keyint = 15;
  std::int32_t bframes = 2;
};

std::ostream& operator<<(std::ostream& out, const SameStreamCase& c) { return out << c.label; }

class SameStream : public RealEncoders, public ::testing::WithParamInterface<SameStreamCase> {
 protected:
  eclitem item() const {
    eclitem item;
    item.name = file(GetParam().clip);
    item.brate_avg = 5000;
    item.brate_max = 9000;
    item.keyint = GetParam().keyint;
    item.bframes = GetParam().bframes;
    item.encode_last = clip_frames - item.bframes;
    item.progressive = GetParam().progressive;
    item.alternate_scan = GetParam().alternate_scan;
    item.widescreen = GetParam().widescreen;
    item.top_first = GetParam().top_first;
    return item;
  }
};

TEST_P(SameStream, BothPassesWriteMencodersBytes) {
  eclitem by_mencoder = item();
  by_mencoder.vid_file = file("mencoder.m2v");
  eclitem by_ffmpeg = item();
  by_ffmpeg.vid_file = file("ffmpeg.m2v");
  const std::string ffmpeg_log = file("ffmpeg.log");
  for (int pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE("pass " + std::to_string(pass));
    const EncoderTexts texts{mencoder, "", GetParam().libav};
    const CommandLine own = build_command(by_mencoder, pass, texts, file("mencoder.log"));
    ASSERT_EQ(run(own.posix_line + " >/dev/null 2>&1"), 0) << own.posix_line;
    const CommandLine line = ffmpeg_command(
        build_ffmpeg_command(by_ffmpeg, pass, {ffmpeg_, "", GetParam().libav}, ffmpeg_log));
    ASSERT_EQ(run(line.posix_line + " 2>" + quoted(file("stats.txt"))), 0) << line.posix_line;
    EXPECT_TRUE(fs::exists(ffmpeg_pass_log_file(ffmpeg_log)));
    EXPECT_EQ(last_status(file("stats.txt")).value_or(StatusLine{}).frame, clip_frames);
  }
  const std::string bytes = test::read_file(by_mencoder.vid_file);
  ASSERT_GT(bytes.size(), 100'000u);
  EXPECT_TRUE(test::read_file(by_ffmpeg.vid_file) == bytes) << "the streams differ";
  if (GetParam().libav == dvd_options()) {
    // The row compares what its name says: mencoder wrote them.
    auto fields = header_fields(by_mencoder.vid_file);
    EXPECT_EQ(fields["closed_gop"], "1");
    EXPECT_EQ(fields["intra_dc_precision"], "2") << "10 bits";
    EXPECT_EQ(fields["load_intra_quantiser_matrix"], "1");
    EXPECT_EQ(fields["load_non_intra_quantiser_matrix"], "1");
  }
}

// KOBL's default options, as the measured line; mencoder's own defaults
// where the user's options leave them; user options that count: a rate in
// bit/s, the buffer level, the B-frame offset, a GOP left to mencoder and
// an o= that replaces the default one. Coded interlaced, a source without
// a field order is coded top field first, as mencoder does. Between them
// the rows hold each scan, alternate scan on and off, each aspect, 0 and 2
// B-frames, GOPs of 12 and 15, PAL and NTSC, and the DVD options.
INSTANTIATE_TEST_SUITE_P(
    FfmpegAgainstMencoder, SameStream,
    ::testing::Values(
        SameStreamCase{"progressive_16_9", "progressive.avi", true, false, 1, -1,
                       default_libav_text},
        SameStreamCase{"interlaced_tff_alternate_4_3", "interlaced.avi", false, true, 0, 1,
                       default_libav_text},
        SameStreamCase{"mencoders_own_defaults", "progressive.avi", true, false, 1, -1, "vqmin=2"},
        SameStreamCase{"user_options_field_order_unknown", "progressive.avi", false, false, 1, -1,
                       std::string(default_libav_text) +
                           ":vbitrate=4500000:vrc_init_occupancy=0.5:vb_qoffset=0.7:keyint=-1:"
                           "o=qcomp=0.7,lmin=118"},
        SameStreamCase{"ntsc_progressive_4_3_no_b_frames_gop_12", "ntsc_progressive.avi", true,
                       false, 0, -1, default_libav_text, 12, 0},
        SameStreamCase{"ntsc_interlaced_alternate_16_9_gop_12", "ntsc_interlaced.avi", false, true,
                       1, 1, default_libav_text, 12, 2},
        SameStreamCase{"interlaced_dvd_options_4_3_gop_12", "interlaced.avi", false, false, 0, 1,
                       dvd_options(), 12, 2},
        SameStreamCase{"ntsc_progressive_alternate_dvd_options_16_9_no_b_frames",
                       "ntsc_progressive.avi", true, true, 1, -1, dvd_options(), 15, 0},
        SameStreamCase{"a_4_2_2_source_coded_4_2_0", "progressive_422.avi", true, false, 1, -1,
                       default_libav_text}),
    [](const auto& info) { return std::string(info.param.label); });

constexpr int thumb_width = 180, thumb_height = 144;
constexpr std::size_t thumb_bytes = thumb_width * thumb_height;

// A chunk from the middle of a GOP, through both passes: exactly its
// frames, each nearest to its own source frame.
TEST_F(RealEncoders, AChunkLineEncodesExactlyTheChunksFrames) {
  eclitem item;
  item.name = file("numbered.avi");
  item.vid_file = file("whole.m2v");
  item.brate_avg = 5000;
  item.brate_max = 9000;
  item.keyint = 15;
  item.bframes = 2;
  item.encode_last = 98;
  item.progressive = true;
  item.widescreen = 0;
  item.top_first = -1;
  const chunk::FrameRange frames{37, 30};
  const FfmpegChunk chunk{frames, file("chunk.m2v"), file("chunk.log"), std::nullopt, 0.8};
  for (int pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE("pass " + std::to_string(pass));
    const CommandLine line = ffmpeg_command(build_ffmpeg_chunk_command(
        item, pass, {ffmpeg_, "-vf harddup", default_libav_text}, chunk));
    ASSERT_EQ(run(line.posix_line + " 2>" + quoted(file("stats.txt"))), 0) << line.posix_line;
    EXPECT_EQ(last_status(file("stats.txt")).value_or(StatusLine{}).frame, frames.count);
  }
  EXPECT_EQ(test::probe_stream(chunk.output).at("nb_read_frames"), std::to_string(frames.count));
  const std::string decoded = test::frame_thumbnails(chunk.output, thumb_width, thumb_height);
  const std::string source = test::frame_thumbnails(item.name, thumb_width, thumb_height);
  ASSERT_EQ(decoded.size(), frames.count * thumb_bytes);
  ASSERT_EQ(source.size(), 100 * thumb_bytes);
  const std::string own = source.substr(frames.first * thumb_bytes, frames.count * thumb_bytes);
  EXPECT_EQ(test::frames_not_their_own(decoded, own, thumb_bytes), std::vector<std::size_t>{});
}

}  // namespace
}  // namespace kobl
