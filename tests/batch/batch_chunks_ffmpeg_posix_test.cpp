// --chunks with the real ffmpeg as the encoder: a long-GOP clip whose every
// frame differs, cut into two chunks that ffmpeg reads from the clip itself,
// encoded side by side and joined, holds exactly the item's pictures, each
// the source frame of its own number; run as --stage steps apart, the same
// chunks write the very same stream.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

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

std::string ffmpeg_path() { return output_of("command -v ffmpeg | tr -d '\\n'"); }

// H.264 with a key frame every 250 frames and B-frames: no seek lands on
// the frame asked for.
constexpr const char* h264 = "-pix_fmt yuv420p -c:v libx264 -g 250 -bf 3 -preset veryfast";

// A clip whose every frame differs. `more` follows the source's filters.
int make_clip(const std::string& path, int frames, const std::string& more = "",
              const std::string& codec = h264, const std::string& size = "352x288") {
  return std::system(("ffmpeg -v error -y -f lavfi -i 'testsrc=size=" + size +
                      ":rate=25,scroll=horizontal=0.003" + more + "' -frames:v " +
                      std::to_string(frames) + " " + codec + " " + quoted(path))
                         .c_str());
}

TEST(BatchChunksFfmpeg, JoinedChunksAreTheItemFrameForFrame) {
  const std::string ffmpeg = ffmpeg_path();
  if (ffmpeg.empty() || output_of("command -v ffprobe").empty())
    GTEST_SKIP() << "needs ffmpeg and ffprobe";
  test::BatchFolder folder;
  folder.settings("", ffmpeg, default_libav_text);
  const std::string source = folder.work("clip.mkv");
  ASSERT_EQ(make_clip(source, item_frames), 0);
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

// Every kind of source that DVD work starts from, long-GOP or not: each
// chunk holds exactly its frames, and the stream is 4:2:0 whatever the
// source's chroma.
TEST(BatchChunksFfmpeg, EveryKindOfSourceIsCutExactly) {
  const std::string ffmpeg = ffmpeg_path();
  if (ffmpeg.empty() || output_of("command -v ffprobe").empty())
    GTEST_SKIP() << "needs ffmpeg and ffprobe";
  constexpr int frames = 500;  // two chunks of 250
  const struct {
    const char* file;
    const char* codec;
    const char* size;
  } kinds[] = {
      {"h264.mp4", h264, "352x288"},
      {"mpeg2.mpg", "-pix_fmt yuv420p -c:v mpeg2video -g 15 -bf 2 -q:v 4", "352x288"},
      {"mpeg2.ts", "-pix_fmt yuv420p -c:v mpeg2video -g 15 -bf 2 -q:v 4", "352x288"},
      {"ffv1.avi", "-pix_fmt yuv420p -c:v ffv1 -g 12", "352x288"},
      {"huffyuv.avi", "-pix_fmt yuv422p -c:v huffyuv", "352x288"},
      {"dv.avi", "-pix_fmt yuv420p -c:v dvvideo", "720x576"},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.file);
    test::BatchFolder folder;
    folder.settings("", ffmpeg, default_libav_text);
    const std::string source = folder.work(kind.file);
    ASSERT_EQ(make_clip(source, frames + 10, "", kind.codec, kind.size), 0);
    folder.write_ecl({{source, folder.work("out.m2v"), frames - 2}});
    const auto batch = folder.run({"--chunks", "2", "--jobs", "2", "list.ecl"});
    ASSERT_EQ(batch.code, 0) << batch.out << batch.err;
    const std::string output = folder.work("out.m2v");
    EXPECT_EQ(output_of("ffprobe -v error -select_streams v:0 -show_entries stream=pix_fmt -of "
                        "default=nw=1:nk=1 " +
                        quoted(output)),
              "yuv420p\n");
    const std::string decoded = test::frame_thumbnails(output, thumb_width, thumb_height);
    std::string original = test::frame_thumbnails(source, thumb_width, thumb_height);
    ASSERT_EQ(decoded.size(), frames * thumb_bytes);
    ASSERT_GE(original.size(), frames * thumb_bytes);
    original.resize(frames * thumb_bytes);
    EXPECT_EQ(test::frames_not_their_own(decoded, original, thumb_bytes),
              std::vector<std::size_t>{});
  }
}

// A scheduler's way: pass 1 of each chunk (the last first), pass 2 of each,
// then the join, each a kobl-batch of its own, write the bytes of one
// chunked run: each pass 2 read every chunk's pass-1 log for its share.
TEST(BatchChunksFfmpeg, StagesRunApartWriteTheOneRunsStream) {
  const std::string ffmpeg = ffmpeg_path();
  if (ffmpeg.empty() || output_of("command -v ffprobe").empty())
    GTEST_SKIP() << "needs ffmpeg and ffprobe";
  constexpr int frames = 500;  // the least that --chunks cuts
  test::BatchFolder whole, apart;
  const std::string source = whole.work("clip.mkv");
  // Noise in the first chunk: its share is well above the second's.
  ASSERT_EQ(make_clip(source, frames, ",noise=alls=40:allf=t:enable=lt(n\\,250)"), 0);
  for (const auto* folder : {&whole, &apart}) {
    folder->settings("", ffmpeg, default_libav_text);
    folder->write_ecl({{source, folder->work("clip.m2v"), frames - 2}});
  }
  const auto one_run = whole.run({"--chunks", "2", "--progress=lines", "list.ecl"});
  ASSERT_EQ(one_run.code, 0) << one_run.out << one_run.err;

  const auto stage = [&apart](const std::string& step, int chunk) {
    std::vector<std::string> arguments{"--items=1", "--chunks=2", "--progress=lines", "--stage",
                                       step};
    if (chunk > 0) arguments.insert(arguments.end(), {"--chunk", std::to_string(chunk)});
    arguments.emplace_back("list.ecl");
    return apart.run(arguments);
  };
  for (const auto& [step, chunk] : std::vector<std::pair<std::string, int>>{
           {"pass1", 2}, {"pass1", 1}, {"pass2", 1}, {"pass2", 2}, {"join", 0}}) {
    SCOPED_TRACE(step + " " + std::to_string(chunk));
    const auto run = stage(step, chunk);
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    if (step == "join") continue;
    const std::string pass = step.substr(4);
    const auto line =
        run.out.find("item 1 chunk " + std::to_string(chunk) + " pass " + pass + ": ");
    ASSERT_NE(line, std::string::npos) << run.out;
    const std::string shown = run.out.substr(line, run.out.find('\n', line) - line);
    EXPECT_NE(shown.find(" -hide_banner "), std::string::npos) << "ffmpeg's line: " << shown;
    EXPECT_NE(shown.find(" -pass " + pass + " "), std::string::npos) << shown;
  }
  const std::string stream = test::read_file(whole.work("clip.m2v"));
  ASSERT_GT(stream.size(), 100'000u);
  EXPECT_TRUE(test::read_file(apart.work("clip.m2v")) == stream) << "the streams differ";
  EXPECT_EQ(test::probe_stream(apart.work("clip.m2v")).at("nb_read_frames"),
            std::to_string(frames));
}

}  // namespace
}  // namespace kobl
