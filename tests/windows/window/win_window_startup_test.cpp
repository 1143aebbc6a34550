// The start-up on the Win32 window: the settings file fills the fields
// through their change handlers before the window shows, and "-ecl" loads
// and starts.

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <filesystem>

#include "app/settings.h"
#include "jobs/eclitem.h"
#include "windows/win_fake_encoder.h"
#include "windows/window/win_window_fixture.h"

namespace kobl::test {
namespace {

using Win32StartUp = Win32WindowTest;

// Limits and not one exact colour, so that the blended edges of letters count; the grey of the
// field, with a red part of 160, does not.
bool red(COLORREF pixel) { return GetRValue(pixel) > 200 && GetGValue(pixel) < 80; }

TEST_F(Win32StartUp, WithoutSettingsTheDefaultsShowAndAreSaved) {
  start();
  EXPECT_EQ(state.settings_path, settings_file());
  EXPECT_EQ(text_of(form->e_menc), "[path to your mencoder]");
  EXPECT_EQ(text_of(form->libav), default_libav_text);
  // The designed text of this field is six spaces, so the empty default has replaced it.
  EXPECT_EQ(text_of(form->filter), "");
  // The settings hold no ECL path, so the designed text stays.
  EXPECT_EQ(text_of(form->e_ecl), "ecl file");
  // The default text differs from the designed one and names no file, so the change handler ran
  // and turned the field red.
  EXPECT_EQ(form->encoder_colour(), RGB(255, 0, 0));
  EXPECT_GT(count_pixels(form->e_menc, red), 20) << "red when the window first shows";
  EXPECT_EQ(read_file(settings_file()),
            settings_text("[path to your mencoder]", default_libav_text, ""));
  EXPECT_EQ(::GetFocus(), form->e_ecl);
  EXPECT_FALSE(state.run.auto_mode);
}

TEST_F(Win32StartUp, SettingsFillTheFieldsAndTheRangeIsGoneFromTheFileAfterTheStart) {
  const std::string encoder = dir.file("mencoder.exe");
  write_file(encoder, "");
  // Written out by hand because settings_text() has no place for the range lines first and last.
  write_file(settings_file(), "first=3\r\nlast=5\r\nmencpath=" + encoder +
                                  "\r\nlavparam=vbitrate=1\r\nmfilter=-vf scale\r\n");
  start();
  EXPECT_EQ(state.run.range_first, 3);
  EXPECT_EQ(state.run.range_last, 5);
  EXPECT_EQ(text_of(form->e_menc), encoder);
  EXPECT_EQ(text_of(form->libav), "vbitrate=1");
  EXPECT_EQ(text_of(form->filter), "-vf scale");
  EXPECT_EQ(form->encoder_colour(), RGB(0, 0, 0));
  // Same three values, but no range: after the start it lives in state.run alone.
  EXPECT_EQ(read_file(settings_file()), settings_text(encoder, "vbitrate=1", "-vf scale"));
}

// The designed text needs no change, so no colour check runs and the field
// keeps its designed colour although it names no file.
TEST_F(Win32StartUp, AnEncoderPathEqualToTheDesignedTextRunsNoChangeEvent) {
  write_file(settings_file(), settings_text("settings file", "a", "b"));
  build();
  // Called directly, so the window is never shown in this test.
  form->start_up({});
  EXPECT_EQ(form->encoder_colour(), ::GetSysColor(COLOR_WINDOWTEXT));
  // Holds the check above to its meaning on a desktop whose own text colour is red.
  EXPECT_NE(form->encoder_colour(), RGB(255, 0, 0));
}

TEST_F(Win32StartUp, AMalformedRangeValuePassesOut) {
  write_file(settings_file(), "last=x\r\n");
  build();
  // The error leaves start_up() and is the caller's to handle; no box is queued here because none
  // is expected.
  EXPECT_THROW(form->start_up({}), conversion_error);
  EXPECT_FALSE(::IsWindowVisible(form->handle()));
}

TEST_F(Win32StartUp, DashEclLoadsTheFileAndIssuesTheStartRequest) {
  const std::string ecl = write_ecl("jobs.ecl", 3);
  // The encoder path names no file: the start request says so in a box,
  // before the window shows, and starts nothing.
  modals.then(ModalDriver::press_ok());
  // "-x" stands first to show that "-ecl" is found behind another argument; the path is the
  // argument after it.
  start({"-x", "-ecl", ecl});
  EXPECT_EQ(text_of(form->e_ecl), ecl);
  EXPECT_TRUE(state.run.auto_mode);
  EXPECT_EQ(state.jobs.item_count, 3);
  EXPECT_EQ(text_of(form->info), " info >> ecl file loaded. Found 3 items.");
  // The one box is about the encoder: the ECL file exists, so the second complaint stays away.
  ASSERT_EQ(modals.seen().size(), 1u);
  EXPECT_EQ(modals.seen()[0].caption, "Error");
  EXPECT_FALSE(state.run.running);
  EXPECT_TRUE(::IsWindowEnabled(form->b_start)) << "a refused start leaves the button as it was";
  EXPECT_FALSE(form->closed()) << "the automatic mode stays open after a refused start";
}

TEST_F(Win32StartUp, DashEclWithAValidEncoderStartsTheBatchDisablesStartAndCloses) {
  const WinFakeEncoder fake(dir.file("enc"));
  write_file(settings_file(), settings_text(fake.path(), default_libav_text, ""));
  start({"-ecl", write_ecl("jobs.ecl", 2)});
  EXPECT_FALSE(::IsWindowEnabled(form->b_start));
  // Nothing is clicked or pressed here; the window closes in automatic mode once the batch is
  // through.
  EXPECT_TRUE(pump_until([&] { return form->closed(); }, 60000))
      << "the batch closes the window by itself";
  // Two items at two encoder runs each.
  EXPECT_EQ(fake.calls(), 4);
}

TEST_F(Win32StartUp, ArgumentsThatAreNotExactlyDashEclDoNothing) {
  const std::string ecl = write_ecl("jobs.ecl", 3);
  // Capital letters, the switch with no path after it, and a dash too many.
  const std::vector<std::string> cases[] = {{"-ECL", ecl}, {ecl, "-ecl"}, {"--ecl", ecl}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0]);
    // Makes a new window for each row, so the designed texts are there again to compare with.
    start(args);
    EXPECT_EQ(text_of(form->e_ecl), "ecl file");
    EXPECT_FALSE(state.run.auto_mode);
    EXPECT_EQ(state.jobs.item_count, 0);
    EXPECT_EQ(text_of(form->info), " info >> please load your ecl file now!");
  }
}

}  // namespace
}  // namespace kobl::test
