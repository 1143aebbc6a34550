// The chunk library against the real encoder: a whole encode's own time
// codes are what the join rule writes, and two chunks of a clip, each with
// its pass-2 share, join into a stream that decodes frame for frame like the
// source and that mplex and dvdauthor take.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "encode/chunk/mpeg2_stream.h"
#include "encode/chunk/pass_log_shares.h"
#include "encode/chunk/stream_join.h"
#include "encode/chunk/vbv_check.h"
#include "encode/output_check.h"
#include "encode/settings_file.h"
#include "platform/mapped_file.h"
#include "support/probe.h"
#include "support/test_support.h"

namespace kobl::chunk {
namespace {

namespace fs = std::filesystem;
using test::output_of;

constexpr const char* mencoder = "/usr/bin/mencoder";
constexpr int clip_frames = 100;
constexpr int chunk_frames = 50;
constexpr std::int64_t item_rate = 5000;  // kbit/s, as vbitrate
constexpr std::int64_t max_rate = 9800;

std::string quoted(const std::string& path) { return "'" + path + "'"; }
bool installed(const std::string& program) { return !output_of("command -v " + program).empty(); }
int run(const std::string& command) { return std::system(command.c_str()); }

// An item's pass line (as the batch builds it) for a range of the clip.
std::string pass_line(const std::string& clip, const std::string& range, int pass,
                      std::int64_t rate, const std::string& output, const std::string& log) {
  return std::string(mencoder) + " " + quoted(clip) + " " + range +
         " -ovc lavc -lavcopts vcodec=mpeg2video:vbitrate=" + std::to_string(rate) +
         ":vrc_maxrate=" + std::to_string(max_rate) +
         ":keyint=15:vmax_b_frames=2:aspect=4/3:alt:top=-1:vpass=" + std::to_string(pass) + ":" +
         default_libav_text + " -of rawvideo -o " + quoted(output) + " -passlogfile " +
         quoted(log) + " >/dev/null 2>&1";
}

// Each GOP's time code beside the pictures before it.
std::vector<std::pair<TimeCode, std::int64_t>> gop_time_codes(std::string_view stream) {
  std::vector<std::pair<TimeCode, std::int64_t>> codes;
  std::int64_t pictures = 0;
  StartCodeScanner scanner([&](const StartCodeScanner::Found& found) {
    if (found.code == gop_code) codes.emplace_back(read_gop_time_code(found.body_view()), pictures);
    if (found.code == picture_code) ++pictures;
    return StartCodeScanner::Action::keep;
  });
  scanner.feed(stream);
  scanner.finish();
  return codes;
}

Complexities complexities_of(const std::string& log) {
  auto read = read_complexities(test::read_file(log));
  if (auto* reason = std::get_if<std::string>(&read)) ADD_FAILURE() << log << ": " << *reason;
  return std::get_if<Complexities>(&read) ? std::get<Complexities>(read) : Complexities{};
}

// Small grey pictures of every frame, for telling the frames apart.
constexpr int thumb_width = 180, thumb_height = 144;
constexpr std::size_t thumb_bytes = thumb_width * thumb_height;

// One clip, encoded whole and in two chunks, shared by the tests below.
class ChunkMencoder : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* program : {"ffmpeg", "ffprobe"})
      if (!installed(program)) missing_ += std::string(missing_.empty() ? "" : ", ") + program;
    if (!fs::exists(mencoder)) missing_ += std::string(missing_.empty() ? "" : ", ") + "mencoder";
    if (!missing_.empty()) return;
    dir_ = std::make_unique<test::TempDir>();
    // A picture that moves as a whole, every frame an intra frame, so that
    // the encoder's -ss lands exactly and every frame differs.
    ASSERT_EQ(
        run("ffmpeg -v error -y -f lavfi -i 'testsrc=size=720x576:rate=25,scroll=horizontal=0.003' "
            "-frames:v " +
            std::to_string(clip_frames) + " -pix_fmt yuv420p -c:v ffv1 -g 1 " +
            quoted(file("clip.avi"))),
        0);
    encode_whole();
    encode_chunks();
  }
  static void TearDownTestSuite() { dir_.reset(); }

  void SetUp() override {
    if (!missing_.empty()) GTEST_SKIP() << "needs " << missing_;
  }

  static std::string file(const std::string& name) { return dir_->file(name); }

  static void encode_whole() {
    const std::string range = "-frames " + std::to_string(clip_frames);
    for (int pass = 1; pass <= 2; ++pass)
      ASSERT_EQ(run(pass_line(file("clip.avi"), range, pass, item_rate, file("whole.m2v"),
                              file("whole.log"))),
                0);
  }

  // Pass 1 of both chunks, their shares from the pass-1 logs, pass 2, the join.
  static void encode_chunks() {
    std::vector<std::string> ranges, outputs;
    std::vector<Complexities> needs;
    for (int i = 0; i < 2; ++i) {
      // Aimed at the middle of the first frame's interval, not its edge.
      const double start = (i * chunk_frames + 0.5) / 25.0;
      ranges.push_back((i > 0 ? "-ss " + std::to_string(start) + " " : "") + "-frames " +
                       std::to_string(chunk_frames));
      outputs.push_back(file("chunk" + std::to_string(i) + ".m2v"));
      const std::string log = file("chunk" + std::to_string(i) + ".log");
      ASSERT_EQ(run(pass_line(file("clip.avi"), ranges[i], 1, item_rate, outputs[i], log)), 0);
      needs.push_back(complexities_of(log));
    }
    shares_ = bitrate_shares(needs, item_rate, max_rate);
    for (int i = 0; i < 2; ++i) {
      const std::string log = file("chunk" + std::to_string(i) + ".log");
      ASSERT_EQ(run(pass_line(file("clip.avi"), ranges[i], 2, shares_[i], outputs[i], log)), 0);
    }
    join_problem_ = join_files(outputs, file("joined.m2v"));
  }

  static inline std::string missing_;
  static inline std::unique_ptr<test::TempDir> dir_;
  static inline std::vector<std::int64_t> shares_;
  static inline std::optional<std::string> join_problem_;
};

TEST_F(ChunkMencoder, TheJoinRuleIsTheEncodersOwnTimeCodes) {
  const std::string whole = test::read_file(file("whole.m2v"));
  const auto codes = gop_time_codes(whole);
  ASSERT_GE(codes.size(), static_cast<std::size_t>(clip_frames / 15));
  for (const auto& [code, before] : codes)
    EXPECT_EQ(code, time_code_at(before, 25, false)) << "the GOP after " << before << " pictures";
  // Joined alone, a whole encode comes back byte for byte with its end code.
  ASSERT_EQ(join_files({file("whole.m2v")}, file("whole-joined.m2v")), std::nullopt);
  EXPECT_TRUE(test::read_file(file("whole-joined.m2v")) == whole + std::string("\0\0\1\xB7", 4));
}

TEST_F(ChunkMencoder, PassLogAndBufferOfAWholeEncode) {
  EXPECT_EQ(complexities_of(file("whole.log")).frames.size(),
            static_cast<std::size_t>(clip_frames));
  const std::string whole = test::read_file(file("whole.m2v"));
  SequenceHeader header;
  StartCodeScanner scanner([&header](const StartCodeScanner::Found& found) {
    if (found.code == sequence_header_code) header = *read_sequence_header(found.body_view());
    return StartCodeScanner::Action::keep;
  });
  scanner.feed(whole);
  scanner.finish();
  EXPECT_EQ(header.bit_rate, max_rate * 1000);
  EXPECT_EQ(header.vbv_buffer_bits, 112 * 16384);  // vrc_buf_size=1835 (kbit) in 16,384-bit units
  const VbvReport report = check_vbv(whole, 0.9, {});
  EXPECT_FALSE(report.first_underflow) << "picture " << *report.first_underflow;
  EXPECT_GT(report.lowest_fullness, 0.0);
}

TEST_F(ChunkMencoder, TwoChunksMakeTheWholeItem) {
  ASSERT_EQ(join_problem_, std::nullopt);
  const std::string joined = test::read_file(file("joined.m2v"));
  EXPECT_EQ(count_pictures(file("joined.m2v")), static_cast<std::uint64_t>(clip_frames));
  EXPECT_EQ(test::probe_stream(file("joined.m2v")).at("nb_read_frames"),
            std::to_string(clip_frames));
  EXPECT_EQ(output_of("ffmpeg -v error -i " + quoted(file("joined.m2v")) + " -f null - 2>&1"), "");
  // Time codes run on across the join.
  for (const auto& [code, before] : gop_time_codes(joined))
    EXPECT_EQ(code, time_code_at(before, 25, false));
  // The shares spend the item's bits: the frame-weighted mean is its rate.
  ASSERT_EQ(shares_.size(), 2u);
  EXPECT_NEAR(static_cast<double>(shares_[0] + shares_[1]) / 2, item_rate, 1.0);
  const auto mapped = platform::MappedFile::open(file("joined.m2v"));
  ASSERT_TRUE(mapped);
  const VbvReport report = check_vbv(mapped->bytes(), 0.9, {chunk_frames});
  EXPECT_FALSE(report.first_underflow) << "picture " << *report.first_underflow;
  ASSERT_EQ(report.fullness_at.size(), 1u);
  EXPECT_GT(report.fullness_at[0], 0.0);
}

// Each decoded frame is nearest to the source frame of its own number: no
// frame lost, repeated or off by one at the join.
TEST_F(ChunkMencoder, EveryFrameIsItsSourceFrame) {
  ASSERT_EQ(join_problem_, std::nullopt);
  const std::string decoded = test::frame_thumbnails(file("joined.m2v"), thumb_width, thumb_height);
  const std::string source = test::frame_thumbnails(file("clip.avi"), thumb_width, thumb_height);
  ASSERT_EQ(decoded.size(), clip_frames * thumb_bytes);
  ASSERT_EQ(source.size(), clip_frames * thumb_bytes);
  EXPECT_EQ(test::frames_not_their_own(decoded, source, thumb_bytes), std::vector<std::size_t>{});
}

TEST_F(ChunkMencoder, MplexAndDvdauthorTakeTheJoinedStream) {
  for (const char* program : {"mplex", "dvdauthor"})
    if (!installed(program)) GTEST_SKIP() << "needs " << program << " (scripts/install-deps)";
  ASSERT_EQ(join_problem_, std::nullopt);
  const std::string log = quoted(file("dvd.log"));
  EXPECT_EQ(run("mplex -f 8 -o " + quoted(file("joined.mpg")) + " " + quoted(file("joined.m2v")) +
                " >" + log + " 2>&1"),
            0)
      << test::read_file(file("dvd.log"));
  // mplex counts the last picture only when a sequence end code follows it.
  const std::string mplex_log = test::read_file(file("dvd.log"));
  const std::size_t counted = mplex_log.find("No. Pictures");
  ASSERT_NE(counted, std::string::npos) << mplex_log;
  EXPECT_EQ(std::stoi(mplex_log.substr(mplex_log.find(':', counted) + 1)), clip_frames);
  const std::string dvd = quoted(file("dvd"));
  EXPECT_EQ(run("VIDEO_FORMAT=PAL dvdauthor -o " + dvd + " -t " + quoted(file("joined.mpg")) +
                " >" + log + " 2>&1"),
            0)
      << test::read_file(file("dvd.log"));
  EXPECT_EQ(run("VIDEO_FORMAT=PAL dvdauthor -o " + dvd + " -T >" + log + " 2>&1"), 0)
      << test::read_file(file("dvd.log"));
  EXPECT_TRUE(fs::exists(file("dvd/VIDEO_TS/VIDEO_TS.IFO")));
  EXPECT_GT(fs::file_size(file("dvd/VIDEO_TS/VTS_01_1.VOB")), 0u);
}

}  // namespace
}  // namespace kobl::chunk
