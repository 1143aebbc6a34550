// The real encoder end to end: two items of clips made by ffmpeg, encoded by
// the run, checked with ffprobe.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "app/encoding_run.h"
#include "app/settings.h"
#include "support/fake_encoder.h"
#include "support/probe.h"
#include "support/test_support.h"

namespace kobl {
namespace {

namespace fs = std::filesystem;

constexpr const char* mencoder = "/usr/bin/mencoder";

// Quotes a path for the shell, as the clip names and the output folder hold spaces. The path must
// not contain a single quote itself.
std::string quoted(const std::string& path) { return "'" + path + "'"; }

using test::output_of;
using test::probe_stream;

// The picture types in the order ffprobe gives the frames (display order).
std::string picture_types(const std::string& path) {
  // Each frame comes as a line such as "pict_type=B"; the 10 characters of the key are cut off and
  // the letter is appended, so that string index and frame number agree.
  std::istringstream lines(
      output_of("ffprobe -v error -show_entries frame=pict_type -of default=nw=1 " + quoted(path)));
  std::string types;
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("pict_type=")) types += line.substr(10);
  return types;
}

struct Expected {
  const char* aspect;
  const char* field_order;
  std::string gop;  // one whole GOP in display order
};

TEST(Mencoder, EncodesEveryItemAsItsEntrySays) {
  // "command -v" prints nothing for a tool that is not installed, so an empty answer skips the
  // test instead of failing it.
  if (!fs::exists(mencoder) || output_of("command -v ffprobe").empty() ||
      output_of("command -v ffmpeg").empty())
    GTEST_SKIP() << "needs mencoder, ffmpeg and ffprobe";
  test::TempDir dir;
  const test::CurrentFolder here(dir.path());  // the pass log lands here
  // Both clips get 40 frames, more than the 21 and 32 pictures the items ask for, so the source's
  // end cannot shorten an output.
  const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc=size=";
  ASSERT_EQ(std::system((make + "320x240:rate=25 -frames:v 40 -pix_fmt yuv420p -c:v ffv1 " +
                         quoted(dir.file("progressive clip.avi")))
                            .c_str()),
            0);
  // The second clip is marked top field first, in agreement with top_first = 1 of its item and the
  // "tt" expected of the output.
  ASSERT_EQ(std::system((make + "720x576:rate=25 -frames:v 40 -vf setfield=tff " +
                         "-flags +ilme+ildct -pix_fmt yuv420p -c:v ffv1 " +
                         quoted(dir.file("interlaced clip.avi")))
                            .c_str()),
            0);
  fs::create_directory(dir.file("out dir"));

  JobTable jobs;
  eclitem& progressive = jobs.items[0];
  progressive.brate_avg = 2000;
  progressive.brate_max = 4000;
  progressive.bframes = 1;
  progressive.keyint = 10;
  progressive.widescreen = 0;
  progressive.progressive = true;
  progressive.top_first = 0;
  progressive.encode_last = 20;
  progressive.name = dir.file("progressive clip.avi");
  progressive.vid_file = dir.file("out dir/progressive.m2v");
  eclitem& interlaced = jobs.items[1];
  interlaced.brate_avg = 4000;
  interlaced.brate_max = 8000;
  interlaced.bframes = 2;
  interlaced.keyint = 12;
  interlaced.widescreen = 1;
  interlaced.alternate_scan = true;
  interlaced.top_first = 1;
  interlaced.encode_last = 30;
  interlaced.name = dir.file("interlaced clip.avi");
  interlaced.vid_file = dir.file("out dir/interlaced.m2v");
  // item_count is a number of items, last_item an index: two items end at index 1.
  jobs.item_count = 2;
  jobs.last_item = 1;

  test::write_file(dir.file("list.ecl"), "[i1]\n[i2]\n");
  test::RecordingDisplay display;
  display.set_text(Field::e_menc, mencoder);
  display.set_text(Field::e_ecl, dir.file("list.ecl"));
  display.set_text(Field::libav, default_libav_text);
  RunState state;
  // The range reaches far beyond the two items, so it leaves neither of them out.
  state.range_first = 1;
  state.range_last = 9999;
  state.auto_mode = true;
  EncodingRun run(state);

  ASSERT_TRUE(run.start_run(jobs, display));
  // start_run() returns while the worker may still be encoding. The display, the state and the
  // output files are looked at only after the worker has ended.
  ASSERT_TRUE(test::wait_until([&] { return !run.worker_active(); }, 600));

  EXPECT_TRUE(display.calls_of("message").empty());
  EXPECT_EQ(display.calls_of("log").size(), 4u);
  EXPECT_EQ(display.calls_of("close").size(), 1u);
  EXPECT_TRUE(state.encode_enabled);
  EXPECT_TRUE(fs::exists(dir.file("kobl.log")));

  const std::pair<const eclitem*, Expected> checks[] = {
      {&progressive, {"4:3", "progressive", "IBPBPBPBPB"}},
      {&interlaced, {"16:9", "tt", "IBBPBBPBBPBB"}},
  };
  for (const auto& [item, expected] : checks) {
    SCOPED_TRACE(item->vid_file);
    const auto stream = probe_stream(item->vid_file);
    EXPECT_EQ(stream.at("codec_name"), "mpeg2video");
    // The output holds the B-frames on top of encode_last: 20 + 1 = 21 pictures for the first item
    // and 30 + 2 = 32 for the second.
    EXPECT_EQ(stream.at("nb_read_frames"), std::to_string(item->encode_last + item->bframes));
    EXPECT_EQ(stream.at("display_aspect_ratio"), expected.aspect);
    EXPECT_EQ(stream.at("field_order"), expected.field_order);

    const std::string types = picture_types(item->vid_file);
    // Fatal on a mismatch, since the checks below index into the string and rely on its length.
    ASSERT_EQ(types.size(), static_cast<std::size_t>(item->encode_last + item->bframes));
    EXPECT_EQ(types.substr(0, 2 * expected.gop.size()), expected.gop + expected.gop);
    for (std::size_t i = 0; i < types.size(); ++i)
      EXPECT_EQ(types[i] == 'I', i % item->keyint == 0) << "frame " << i << " of " << types;
  }
}

}  // namespace
}  // namespace kobl
