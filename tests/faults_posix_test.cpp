// Faults that only an injected POSIX call can make: a full disk while a
// script is widened or put back, during a run and at the next start.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encode/widened_record.h"
#include "platform/posix_calls.h"
#include "support/fault_scene.h"

namespace kobl {
namespace {

using test::DisplayCall;
using test::note_text;
using test::read_file;
using test::Scene;
using test::script;
using test::write_file;
namespace fs = std::filesystem;

// A full disk: running out of space when the end frame grows by a digit.
platform::posix::Calls no_space_to_grow() {
  platform::posix::Calls calls;
  calls.fallocate = [](int, off_t, off_t) { return ENOSPC; };
  return calls;
}

TEST(Faults, AScriptThatCannotBeWidenedStopsTheRunAndKeepsEveryByte) {
  Scene scene;
  const std::string grows = "AviSource(\"a.avi\")\r\ntrim(0,999)\r\nConvertToYV12()";
  const std::string path = scene.dir.file("grows.avs");
  write_file(path, grows);
  scene.add("first");
  scene.add("second", "grows.avs");
  scene.add("third");
  const platform::posix::ScopedCalls full_disk(no_space_to_grow());

  ASSERT_TRUE(scene.start_and_finish());

  EXPECT_EQ(scene.last_status(), " info >> encoding stopped by an error (see the log)");
  EXPECT_EQ(scene.last_log(), "encoding stopped: could not widen the trim of " + path +
                                  ": No space left on device. The script is unchanged.");
  EXPECT_EQ(read_file(path), grows);
  EXPECT_EQ(scene.fake.calls(), 2);  // the first item only
  EXPECT_EQ(read_file(scene.dir.file("clip.avs")), script);
  EXPECT_FALSE(fs::exists(scene.record()));
  EXPECT_TRUE(scene.boxes().empty());
  EXPECT_FALSE(scene.closed());
}

// Lowered by two B-frames (no gop_m), "1000" comes back a byte longer.
TEST(Faults, AScriptThatCannotBePutBackIsShownWithItsEndFramesAndStopsTheRun) {
  Scene scene;
  scene.add("first").bframes = -2;
  scene.add("second");
  const std::string narrowed = "AviSource(\"a.avi\")\r\ntrim(0,998)\r\nConvertToYV12()\r\n";
  const platform::posix::ScopedCalls full_disk(no_space_to_grow());

  ASSERT_TRUE(scene.start_and_finish());

  const std::string path = scene.dir.file("clip.avs");
  EXPECT_EQ(scene.fake.calls(), 2);  // the first item only
  EXPECT_EQ(scene.fake.call(2).avs, narrowed);
  EXPECT_EQ(scene.boxes(),
            (std::vector<DisplayCall>{
                {"message",
                 "The trim of " + path +
                     " could not be put back (No space left on device). Its end frame reads "
                     "\"998\"; before the encoding it read \"1000\". Please put it back by hand.",
                 "warning"}}));
  EXPECT_EQ(scene.last_log(), "encoding stopped: could not put back the trim of " + path +
                                  ": No space left on device");
  EXPECT_EQ(read_file(path), narrowed);
  ASSERT_TRUE(fs::exists(scene.record()));  // for the next start
  EXPECT_EQ(read_widened_record(scene.record())->widening, (TrimWidening{"1000", 998}));
  EXPECT_FALSE(scene.closed());
}

// A put-back that fails at the start is shown with both end frames, and the
// note stays, so that the next start tries again.
TEST(WidenedRecord, APutBackThatFailsAtTheStartIsShownAndTriedAgainNextTime) {
  test::TempDir config, files;
  const test::ScopedSettingsHome home(config.path());
  const std::string path = files.file("clip.avs");
  write_file(path, "trim(0,102)\r\n");
  const std::string note = home.file(widened_record_name(999999999));
  write_file(note, note_text(path, 999999999, "", "0100", 2, 102));
  platform::posix::Calls full_disk;
  full_disk.fallocate = [](int, off_t, off_t) { return ENOSPC; };
  AppState first, second;
  test::RecordingDisplay first_display, second_display;

  {
    const platform::posix::ScopedCalls injected(full_disk);
    start_up(first, first_display, {});
  }
  EXPECT_EQ(first_display.calls_of("message"),
            (std::vector<DisplayCall>{
                {"message",
                 "The trim of " + path +
                     " could not be put back (No space left on device). Its end frame reads "
                     "\"102\"; before the encoding it read \"0100\". Please put it back by hand.",
                 "warning"}}));
  EXPECT_EQ(read_file(path), "trim(0,102)\r\n");
  EXPECT_TRUE(fs::exists(note));

  start_up(second, second_display, {});

  EXPECT_EQ(read_file(path), "trim(0,0100)\r\n");
  EXPECT_FALSE(fs::exists(note));
  EXPECT_TRUE(second_display.calls_of("message").empty());
}

}  // namespace
}  // namespace kobl
