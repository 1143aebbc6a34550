// --chunks with the real ffmpeg as the encoder: a long-GOP clip whose every
// frame differs, cut into two chunks that ffmpeg reads from the clip itself,
// encoded side by side and joined, holds exactly the item's pictures, each
// the source frame of its own number.

#include <gtest/gtest.h>

#include <cstdlib>

#include "batch/batch_fixture.h"
#include "encode/settings_file.h"
#include "support/probe.h"

namespace kobl {
namespace {

using test::output_of;

constexpr int item_frames = 600;  // encode_last 598 and two B-frames
constexpr int thumb_width = 88, thumb_height = 72;
constexpr std::size_t thumb_bytes = thumb_width * thumb_height;

std::string quoted(const std::string& path) { return "'" + path + "'"; }

TEST(BatchChunksFfmpeg, JoinedChunksAreTheItemFrameForFrame) {
  const std::string ffmpeg = output_of("command -v ffmpeg | tr -d '\\n'");
  if (ffmpeg.empty() || output_of("command -v ffprobe").empty())
    GTEST_SKIP() << "needs ffmpeg and ffprobe";
  test::BatchFolder folder;
  folder.settings("", ffmpeg, default_libav_text);
  // H.264 with a key frame every 250 frames and B-frames: no seek lands on
  // the frame asked for.
  const std::string source = folder.work("clip.mkv");
  ASSERT_EQ(
      std::system(("ffmpeg -v error -y -f lavfi -i "
                   "'testsrc=size=352x288:rate=25,scroll=horizontal=0.003' -frames:v " +
                   std::to_string(item_frames) +
                   " -pix_fmt yuv420p -c:v libx264 -g 250 -bf 3 -preset veryfast " + quoted(source))
                      .c_str()),
      0);
  folder.write_ecl({{source, folder.work("clip.m2v"), item_frames - 2}});

  const auto batch = folder.run({"--chunks", "2", "--jobs", "2", "--progress=lines", "list.ecl"});
  ASSERT_EQ(batch.code, 0) << batch.out << batch.err;
  const auto line = batch.out.find("item 1 chunk 2 pass 2: ");
  ASSERT_NE(line, std::string::npos) << batch.out;
  const std::string shown = batch.out.substr(line, batch.out.find('\n', line) - line);
  EXPECT_NE(shown.find("-i file:" + source), std::string::npos) << shown;
  EXPECT_NE(shown.find("trim=start_frame=300:end_frame=600"), std::string::npos) << shown;
  EXPECT_EQ(shown.find(" & "), std::string::npos) << "no decoder beside it: " << shown;

  const std::string output = folder.work("clip.m2v");
  EXPECT_EQ(test::probe_stream(output).at("nb_read_frames"), std::to_string(item_frames));
  EXPECT_EQ(output_of("ffmpeg -v error -i " + quoted(output) + " -f null - 2>&1"), "");
  const std::string decoded = test::frame_thumbnails(output, thumb_width, thumb_height);
  const std::string original = test::frame_thumbnails(source, thumb_width, thumb_height);
  ASSERT_EQ(decoded.size(), item_frames * thumb_bytes);
  ASSERT_EQ(original.size(), item_frames * thumb_bytes);
  EXPECT_EQ(test::frames_not_their_own(decoded, original, thumb_bytes), std::vector<std::size_t>{});
}

}  // namespace
}  // namespace kobl
