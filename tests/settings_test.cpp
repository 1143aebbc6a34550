// The settings file: reading with its limits and defaults, writing, the range.

#include "app/settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "app/startup.h"
#include "support/settings_home.h"
#include "support/test_support.h"

namespace kobl {
namespace {

using test::RecordingDisplay;
using test::TempDir;
namespace fs = std::filesystem;

// What one load leaves behind: three texts taken from the form and the range taken from the state.
// They are copied out because both of those are locals of load_from.
struct Loaded {
  std::string menc, libav, filter;
  std::int32_t first = 0, last = 0;
};

// Runs load_settings on a file holding exactly these bytes. The file, state and form are new for
// each call, so no row of a table can see what an earlier one loaded. Exceptions pass through,
// which the error tests below rely on.
Loaded load_from(const std::string& bytes) {
  TempDir dir;
  AppState state;
  state.settings_path = dir.file("KOBL_Settings.txt");
  test::write_file(state.settings_path, bytes);
  RecordingDisplay form;
  load_settings(state, form);
  return {form.text(Field::e_menc), form.text(Field::libav), form.text(Field::filter),
          state.run.range_first, state.run.range_last};
}

TEST(LoadSettings, MissingFileGivesDefaultsAndWholeRange) {
  AppState state;
  // The folder itself is missing, so there is no file to read. That is an ordinary first start,
  // unlike a file that exists but cannot be read, which a later test covers.
  state.settings_path = "/nonexistent-folder/KOBL_Settings.txt";
  RecordingDisplay form;
  load_settings(state, form);
  EXPECT_EQ(form.text(Field::e_menc), "[path to your mencoder]");
  EXPECT_EQ(form.text(Field::libav), default_libav_text);
  EXPECT_EQ(form.text(Field::filter), "");
  EXPECT_EQ(state.run.range_first, -1);
  EXPECT_EQ(state.run.range_last, 9999);
}

TEST(LoadSettings, ReadsKeysInAnyOrderWithCrLf) {
  // The lavparam value holds a "=" itself: the key ends at the first one, so "mbd=2" arrives
  // whole. The CR before each LF must not end up in a value, or the encoder path would name no
  // file.
  const Loaded got = load_from(
      "first=3\r\nmfilter=  \r\nlavparam=mbd=2\r\nmencpath=/usr/bin/mencoder\r\nlast=5\r\n");
  EXPECT_EQ(got.menc, "/usr/bin/mencoder");
  EXPECT_EQ(got.libav, "mbd=2");
  EXPECT_EQ(got.filter, "  ");  // blanks only are kept
  EXPECT_EQ(got.first, 3);
  EXPECT_EQ(got.last, 5);
}

TEST(LoadSettings, EmptyValuesFallBackToDefaultsAndLongOnesReadBackWhole) {
  struct Case {
    const char* name;
    std::string file;
    std::string menc, libav;
    // The expected end of the range. It is 9999 where the key is missing, is -1, or stands where
    // reading no longer gets to.
    std::int32_t last;
  };
  // A custom quantiser matrix alone is longer than 400 characters.
  const std::string matrix = "intra_matrix=" + std::string(600, '8');
  // Exactly at the limit, so it must still load. One character more is the first row of the error
  // test below.
  const std::string longest(max_setting_length, 'a');
  // With "mencpath=m\n" (11 bytes) before it, this filler alone passes the read limit, so the
  // "last=2" after it is not seen and the range end stays 9999. No value is cut here, hence no
  // error.
  const std::string beyond_limit(settings_read_limit, '#');
  // Byte 255 ends the reading wherever it stands: before lavparam it hides that key, and inside
  // "m\xFFore" it leaves "m". The escape takes in every hex digit that follows, so the letter
  // after \xFF must not be one of 0-9 or a-f.
  const Case cases[] = {
      {"empty mencpath", "mencpath=\nlavparam=x\n", default_menc_text, "x", 9999},
      {"613-character libav", "mencpath=m\nlavparam=" + matrix + "\n", "m", matrix, 9999},
      {"longest libav", "mencpath=m\nlavparam=" + longest + "\n", "m", longest, 9999},
      {"longest libav, no line end", "mencpath=m\nlavparam=" + longest, "m", longest, 9999},
      {"long encoder path", "mencpath=/" + std::string(1000, 'd') + "\n",
       "/" + std::string(1000, 'd'), default_libav_text, 9999},
      {"byte 255 before lavparam", "mencpath=m\n\xFFlavparam=x\n", "m", default_libav_text, 9999},
      {"byte 255 ends a value", "mencpath=m\xFFore\n", "m", default_libav_text, 9999},
      {"last=-1 means all", "mencpath=m\nlast=-1\n", "m", default_libav_text, 9999},
      {"far beyond 1999 characters", "mencpath=m\n" + std::string(5000, '#') + "\nlast=2\n", "m",
       default_libav_text, 2},
      {"beyond the read limit", "mencpath=m\n" + beyond_limit + "\nlast=2\n", "m",
       default_libav_text, 9999},
      {"last line without line end", "mencpath=m\nlast=7", "m", default_libav_text, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Loaded got = load_from(c.file);
    EXPECT_EQ(got.menc, c.menc);
    EXPECT_EQ(got.libav, c.libav);
    EXPECT_EQ(got.last, c.last);
  }
}

// A value that would not come back whole stops the start with a message
// that names it, rather than being cut or replaced by a default.
TEST(LoadSettings, AValueThatCannotBeReadWholeIsAnError) {
  // In the second row the filler and its line end take up all but 19 bytes of the limit.
  // "mfilter=" uses 8 of those, so only 11 of the 100 characters fit and the value would come back
  // short.
  const struct {
    const char* name;
    std::string file;
    const char* key;
  } cases[] = {
      {"one byte too long", "lavparam=" + std::string(max_setting_length + 1, 'a') + "\n",
       "lavparam="},
      {"cut by the read limit",
       std::string(settings_read_limit - 20, '#') + "\nmfilter=" + std::string(100, 'f') + "\n",
       "mfilter="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      load_from(c.file);
      // Reached only when nothing was thrown. ADD_FAILURE lets the loop go on to the next row,
      // where FAIL would leave the test.
      ADD_FAILURE() << "expected a settings error";
    } catch (const settings_error& error) {
      // Only the key is looked for, so the rest of the message can be reworded without touching
      // this test.
      EXPECT_NE(std::string(error.what()).find(c.key), std::string::npos) << error.what();
    }
  }
}

// The reader that needs no window gives what the window would show.
TEST(ReadSettings, GivesTheValuesAndDefaultsWithoutAWindow) {
  TempDir dir;
  const std::string path = dir.file("KOBL_Settings.txt");
  // Nothing has been written at this path yet, so this is the missing-file case.
  const SettingsValues missing = read_settings(path);
  EXPECT_EQ(missing.e_menc, default_menc_text);
  EXPECT_EQ(missing.libav, default_libav_text);
  EXPECT_EQ(missing.filter, "");
  EXPECT_EQ(missing.range_first, -1);
  EXPECT_EQ(missing.range_last, 9999);

  // The blank after "mfilter=" belongs to the value and must come back, while the CR at the end of
  // each line must not.
  test::write_file(path, "last=4\r\nmfilter= -vf x\r\nmencpath=/e\r\nlavparam=q\r\nfirst=2\r\n");
  const SettingsValues read = read_settings(path);
  EXPECT_EQ(read.e_menc, "/e");
  EXPECT_EQ(read.libav, "q");
  EXPECT_EQ(read.filter, " -vf x");
  EXPECT_EQ(read.range_first, 2);
  EXPECT_EQ(read.range_last, 4);
}

TEST(LoadSettings, MalformedRangeRaisesTheConversionError) {
  try {
    // The value "x" is no number. The error has to come out of load_settings itself instead of the
    // range falling back to 9999.
    load_from("mencpath=m\nlast=x\n");
    FAIL() << "expected a conversion error";
  } catch (const conversion_error& error) {
    // Compares the whole text, quotes included and without a full stop at the end, as other
    // messages are built around it.
    EXPECT_STREQ(error.what(), "'x' is not a valid integer value");
  }
}

TEST(SaveSettings, WritesThreeCrLfLinesThatReadBack) {
  TempDir dir;
  AppState state;
  state.settings_path = dir.file("KOBL_Settings.txt");
  RecordingDisplay form;
  form.set_text(Field::e_menc, "/opt/enc/mencoder");
  form.set_text(Field::libav, "mbd=2:trell");
  form.set_text(Field::filter, "   ");
  save_settings(state, form);
  // The whole file is compared, so this also shows that no range keys are written and that a
  // filter of blanks only is not trimmed.
  EXPECT_EQ(test::read_file(state.settings_path),
            "mencpath=/opt/enc/mencoder\r\nlavparam=mbd=2:trell\r\nmfilter=   \r\n");

  // A new form, so the texts checked below can only have come from the file.
  RecordingDisplay reread;
  load_settings(state, reread);
  EXPECT_EQ(reread.text(Field::e_menc), "/opt/enc/mencoder");
  EXPECT_EQ(reread.text(Field::libav), "mbd=2:trell");
  EXPECT_EQ(reread.text(Field::filter), "   ");
}

TEST(SaveSettings, LeavesAFileThatAlreadyHoldsTheLinesUntouched) {
  TempDir dir;
  AppState state;
  state.settings_path = dir.file("KOBL_Settings.txt");
  RecordingDisplay form;
  form.set_text(Field::e_menc, "/usr/bin/mencoder");
  save_settings(state, form);
  const auto written = std::filesystem::last_write_time(state.settings_path);
  // Five hours back makes a rewrite show up however coarse the file system's clock is. Whole hours
  // keep the fraction of a second that the file system itself gave, so the stored time can be
  // compared for equality.
  const auto long_ago = written - std::chrono::hours(5);
  std::filesystem::last_write_time(state.settings_path, long_ago);

  save_settings(state, form);
  EXPECT_EQ(std::filesystem::last_write_time(state.settings_path), long_ago);

  // The counter-check: once one line differs, the same call must write, or the test above would
  // pass for a save that does nothing.
  form.set_text(Field::filter, "-vf scale");
  save_settings(state, form);
  EXPECT_NE(std::filesystem::last_write_time(state.settings_path), long_ago);
  EXPECT_EQ(test::read_file(state.settings_path),
            "mencpath=/usr/bin/mencoder\r\nlavparam=\r\nmfilter=-vf scale\r\n");
}

// No box for a failed save: the status line says so once a run, the reason
// and the file in the command log, and the old file stays whole. A
// settings folder that cannot be made (a file stands where it would go)
// fails the same way.
TEST(SaveSettings, ASaveThatFailsIsToldOnceAndLeavesTheFileWhole) {
  struct Case {
    const char* label;
    bool read_only;  // else no settings folder can be made
  };
  // In the second case the settings home lies below "file", which is a plain file, so no folder
  // can be created there whoever runs the test.
  for (const Case& c : {Case{"a read-only file", true}, Case{"no folder", false}}) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    test::write_file(dir.file("file"), "");
    const test::ScopedSettingsHome home(c.read_only ? dir.path() : dir.path() / "file" / "sub");
    AppState state;
    state.settings_path = home.file(settings_file_name);
    // Differs from what the form will hold. With equal lines the save would leave the file alone
    // and no failure would come up.
    const std::string old_text = "mencpath=/usr/bin/mencoder\r\nlavparam=\r\nmfilter=\r\n";
    if (c.read_only) {
      test::write_file(state.settings_path, old_text);
      fs::permissions(state.settings_path,
                      fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    RecordingDisplay form;
    form.set_text(Field::libav, "mbd=2");
    save_settings(state, form);
    // Another text, so that the second save has something to write and fails as well. The single
    // status and log line expected below then show that the failure is told once and not per save.
    form.set_text(Field::libav, "mbd=2:trell");
    save_settings(state, form);

    EXPECT_TRUE(form.calls_of("message").empty());
    EXPECT_EQ(form.calls_of("status"),
              (std::vector<test::DisplayCall>{
                  {"status", " info >> settings not saved (see the log)", ""}}));
    // ASSERT and not EXPECT, because the next check reads element 0.
    ASSERT_EQ(form.calls_of("log").size(), 1u);
    EXPECT_TRUE(form.calls_of("log")[0].text.starts_with("The settings are not saved to " +
                                                         state.settings_path + " ("))
        << form.calls_of("log")[0].text;
    if (c.read_only) {
      EXPECT_EQ(test::read_file(state.settings_path), old_text);
      // Gives write permission back so that the file can be deleted afterwards; Windows refuses to
      // delete a read-only file.
      fs::permissions(state.settings_path, fs::perms::owner_all);
    }
    // Counts the entries directly in the scratch folder: "file" and the one for the settings in
    // the read-only case, "file" alone in the other. A temporary file left there by a failed save
    // would raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()),
              c.read_only ? 2 : 1)
        << "nothing left beside it";
  }
}

TEST(SaveSettings, ASettingsFolderRemovedSinceTheStartIsMadeAgain) {
  TempDir dir;
  const test::ScopedSettingsHome home(dir.path() / "config");
  AppState state;
  state.settings_path = home.file(settings_file_name);
  // Removed only after the path was taken, so settings_path now points into a folder that is gone
  // and the save has to create it.
  fs::remove_all(home.folder());
  RecordingDisplay form;
  form.set_text(Field::libav, "mbd=2");
  save_settings(state, form);
  EXPECT_EQ(test::read_file(state.settings_path), "mencpath=\r\nlavparam=mbd=2\r\nmfilter=\r\n");
  EXPECT_TRUE(form.calls_of("status").empty());
}

// Not readable, so its settings would be lost to the defaults at the first
// save. A folder in its place is a file that no one can read, root
// included (the tests run as root in CI); settings_posix_test adds a file
// without read permission.
TEST(LoadSettings, AFileThatCannotBeReadGivesTheDefaultsAndIsNeverWritten) {
  TempDir dir;
  AppState state;
  state.settings_path = dir.file("KOBL_Settings.txt");
  fs::create_directory(state.settings_path);
  RecordingDisplay form;
  load_settings(state, form);

  const auto boxes = form.calls_of("message");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(
      boxes[0].text.starts_with("KOBL cannot read its settings file " + state.settings_path + " ("))
      << boxes[0].text;
  // The reason in brackets is the system's own wording, so it is compared only where that wording
  // is the POSIX one.
  if (!test::on_windows) {
    EXPECT_NE(boxes[0].text.find("(Is a directory)"), std::string::npos) << boxes[0].text;
  }
  EXPECT_NE(boxes[0].text.find("default settings for this run"), std::string::npos);
  EXPECT_EQ(boxes[0].caption, "warning");
  EXPECT_EQ(form.text(Field::e_menc), default_menc_text);
  EXPECT_EQ(form.text(Field::libav), default_libav_text);
  EXPECT_EQ(state.run.range_last, 9999);

  // Changed first, so that "nothing new to write" cannot be why the save leaves the disk alone:
  // the failed read alone must hold it back.
  form.set_text(Field::libav, "mbd=2");
  save_settings(state, form);
  EXPECT_TRUE(fs::is_directory(state.settings_path));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
      << "no new file beside it";
  // A folder stands in for the file, so something could also have been written into it.
  EXPECT_TRUE(fs::is_empty(state.settings_path));
  EXPECT_TRUE(form.calls_of("status").empty()) << "not a failed save: none was tried";
}

}  // namespace
}  // namespace kobl
