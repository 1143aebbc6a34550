// --chunks on the real encoder: a clip whose every frame differs, cut into
// two chunks (a long-GOP clip by the decoder, an intra-only AVI by the
// encoder's own seek), encoded side by side and joined, holds exactly the
// item's pictures, each the source frame of its own number; ffmpeg decodes
// it without a word, and mplex and dvdauthor take it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "batch/batch_fixture.h"
#include "encode/settings_file.h"
#include "support/probe.h"

namespace kobl {
namespace {

namespace fs = std::filesystem;
using test::output_of;

constexpr const char* mencoder = "/usr/bin/mencoder";
constexpr int item_frames = 600;  // encode_last 598 and two B-frames

std::string quoted(const std::string& path) { return "'" + path + "'"; }
bool installed(const std::string& program) { return !output_of("command -v " + program).empty(); }
int run(const std::string& command) { return std::system(command.c_str()); }

// Small grey pictures of every frame, for telling the frames apart.
constexpr int thumb_width = 88, thumb_height = 72;
constexpr std::size_t thumb_bytes = thumb_width * thumb_height;

struct Source {
  const char* label;
  const char* file;
  const char* codec;      // ffmpeg's options for it
  const char* chunk_cut;  // what the second chunk's line holds
};

class BatchChunksMencoder : public ::testing::TestWithParam<Source> {
 protected:
  void SetUp() override {
    for (const char* program : {"ffmpeg", "ffprobe"})
      if (!installed(program)) GTEST_SKIP() << "needs " << program;
    if (!fs::exists(mencoder)) GTEST_SKIP() << "needs mencoder";
    folder_.settings("", mencoder, default_libav_text);
    ASSERT_EQ(run("ffmpeg -v error -y -f lavfi -i "
                  "'testsrc=size=352x288:rate=25,scroll=horizontal=0.003' -frames:v " +
                  std::to_string(item_frames) + " -pix_fmt yuv420p " + GetParam().codec + " " +
                  quoted(source())),
              0);
    folder_.write_ecl({{source(), folder_.work("clip.m2v"), item_frames - 2}});
  }
  std::string source() const { return folder_.work(GetParam().file); }

  test::BatchFolder folder_;
};

INSTANTIATE_TEST_SUITE_P(
    Chunks, BatchChunksMencoder,
    ::testing::Values(
        // H.264 with a key frame every 250 frames and B-frames: a seek in it
        // lands on a key frame, not on the frame asked for; the decoder cuts.
        Source{"long_gop", "clip.mkv", "-c:v libx264 -g 250 -bf 3 -preset veryfast",
               "trim=start_frame=300:end_frame=600"},
        // Every frame a key frame in an AVI index: the encoder seeks itself,
        // to the middle of frame 300.
        Source{"intra_only_avi", "clip.avi", "-c:v mjpeg -q:v 3", "-ss 12.020000 "}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_P(BatchChunksMencoder, JoinedChunksAreTheItemFrameForFrame) {
  const auto batch = folder_.run({"--chunks", "2", "--jobs", "2", "--progress=lines", "list.ecl"});
  ASSERT_EQ(batch.code, 0) << batch.out << batch.err;
  const auto line = batch.out.find("item 1 chunk 2 pass 2: ");
  ASSERT_NE(line, std::string::npos) << batch.out;
  const std::string shown = batch.out.substr(line, batch.out.find('\n', line) - line);
  EXPECT_NE(shown.find(GetParam().chunk_cut), std::string::npos) << shown;
  const std::string output = folder_.work("clip.m2v");
  EXPECT_EQ(test::probe_stream(output).at("nb_read_frames"), std::to_string(item_frames));
  EXPECT_EQ(output_of("ffmpeg -v error -i " + quoted(output) + " -f null - 2>&1"), "");

  const std::string decoded = test::frame_thumbnails(output, thumb_width, thumb_height);
  const std::string source = test::frame_thumbnails(this->source(), thumb_width, thumb_height);
  ASSERT_EQ(decoded.size(), item_frames * thumb_bytes);
  ASSERT_EQ(source.size(), item_frames * thumb_bytes);
  EXPECT_EQ(test::frames_not_their_own(decoded, source, thumb_bytes), std::vector<std::size_t>{});

  if (!installed("mplex") || !installed("dvdauthor"))
    GTEST_SKIP() << "needs mplex and dvdauthor (scripts/install-deps)";
  const std::string log = quoted(folder_.work("dvd.log"));
  const std::string mpg = quoted(folder_.work("clip.mpg"));
  EXPECT_EQ(run("mplex -f 8 -o " + mpg + " " + quoted(output) + " >" + log + " 2>&1"), 0)
      << test::read_file(folder_.work("dvd.log"));
  const std::string dvd = quoted(folder_.work("dvd"));
  EXPECT_EQ(run("VIDEO_FORMAT=PAL dvdauthor -o " + dvd + " -t " + mpg + " >" + log + " 2>&1"), 0)
      << test::read_file(folder_.work("dvd.log"));
  EXPECT_EQ(run("VIDEO_FORMAT=PAL dvdauthor -o " + dvd + " -T >" + log + " 2>&1"), 0)
      << test::read_file(folder_.work("dvd.log"));
}

}  // namespace
}  // namespace kobl
