// The real encoder: kobl-batch encodes a small batch of clips made by
// ffmpeg, two items at a time, and ffprobe finds what each item asked for.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include "batch/batch_fixture.h"
#include "encode/settings_file.h"
#include "support/probe.h"

namespace kobl {
namespace {

namespace fs = std::filesystem;

// Runs a whole batch with the installed encoder and lets an independent probe judge the output. It
// generates the clips first, then encodes them from one list and compares each result with the
// entry that asked for it. Where a tool is missing, the test skips itself.
constexpr const char* mencoder = "/usr/bin/mencoder";

using test::output_of;
using test::probe_stream;

TEST(BatchMencoder, EncodesTheDemoBatchTwoAtATime) {
  if (!fs::exists(mencoder) || output_of("command -v ffprobe").empty() ||
      output_of("command -v ffmpeg").empty())
    GTEST_SKIP() << "needs mencoder, ffmpeg and ffprobe";
  test::BatchFolder folder;
  folder.settings("", mencoder, default_libav_text);
  const std::vector<std::pair<std::string, test::EclEntry>> clips{
      {"testsrc=size=352x288:rate=25",
       {folder.work("one clip.avi"), folder.work("one.m2v"), 30, 3}},
      {"smptebars=size=352x288:rate=25", {folder.work("two.avi"), folder.work("two.m2v"), 40, 2}},
      {"testsrc2=size=352x288:rate=25",
       {folder.work("three.avi"), folder.work("three.m2v"), 25, 1}},
  };
  std::vector<test::EclEntry> entries;
  for (const auto& [source, entry] : clips) {
    // Quotes around the name keep "one clip.avi" a single argument for the shell.
    const std::string make = "ffmpeg -v error -y -f lavfi -i " + source +
                             " -frames:v 60 -pix_fmt yuv420p -c:v ffv1 '" + entry.name + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    entries.push_back(entry);
  }
  folder.write_ecl(entries);

  const auto run = folder.run({"--jobs=2", "--progress=lines", "list.ecl"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("3 items: 3 OK, 0 FAILED, 0 SKIPPED"), std::string::npos) << run.out;
  for (const auto& entry : entries) {
    SCOPED_TRACE(entry.vid_file);
    const auto stream = probe_stream(entry.vid_file);
    EXPECT_EQ(stream.at("codec_name"), "mpeg2video");
    // Each output holds gop_m - 1 pictures beyond encode_last: 30 + 3 - 1 = 32, 40 + 2 - 1 = 41
    // and 25 + 1 - 1 = 25. The clips have 60 frames, enough for each of these.
    EXPECT_EQ(stream.at("nb_read_frames"), std::to_string(entry.encode_last + entry.gop_m - 1));
    EXPECT_EQ(stream.at("display_aspect_ratio"), "4:3");
  }
  // With two jobs the pass logs carry the item's number, and none may stay behind.
  for (int item = 1; item <= 3; ++item)
    EXPECT_FALSE(fs::exists(folder.work("kobl-" + std::to_string(item) + ".log")));
}

}  // namespace
}  // namespace kobl
