// The start-up: settings path, settings, and the command-line scan.

#include "app/startup.h"

#include <gtest/gtest.h>

#include "app/settings.h"
#include "support/settings_home.h"
#include "support/test_support.h"

namespace kobl {
namespace {

using test::RecordingDisplay;
using test::TempDir;

// Points the settings folder at a scratch folder for one test.
class StartUp : public ::testing::Test {
 protected:
  std::string write_ecl(const std::string& text) {
    const std::string path = files.file("batch.ecl");
    test::write_file(path, text);
    return path;
  }

  TempDir config, files;
  test::ScopedSettingsHome home{config.path()};
  AppState state;
  RecordingDisplay form;
};

const std::string mencoder_box =
    "Mencoder path is not valid! Set your mencoder path and press the encode button again.";

TEST_F(StartUp, WithoutArgumentsLoadsSettingsOnly) {
  start_up(state, form, {});
  EXPECT_EQ(state.settings_path, home.file("KOBL_Settings.txt"));
  EXPECT_EQ(form.text(Field::e_menc), default_menc_text);
  EXPECT_FALSE(state.run.auto_mode);
  EXPECT_TRUE(form.calls_of("status").empty());
  EXPECT_TRUE(form.calls_of("message").empty());
}

TEST_F(StartUp, EclArgumentLoadsTheFileAndIssuesTheStartRequest) {
  const std::string ecl = write_ecl("[item1]\nname=a.avi\n[item2]\nname=b.avi\n");
  start_up(state, form, {"-ecl", ecl});
  EXPECT_EQ(state.ecl_arg, ecl);
  EXPECT_EQ(form.text(Field::e_ecl), ecl);
  EXPECT_TRUE(state.run.auto_mode);
  EXPECT_EQ(state.jobs.item_count, 2);
  ASSERT_EQ(form.calls_of("status").size(), 1u);
  EXPECT_EQ(form.calls_of("status")[0].text, " info >> ecl file loaded. Found 2 items.");
  // The start request follows; the default encoder path names no file.
  const auto boxes = form.calls_of("message");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, mencoder_box);
  EXPECT_FALSE(state.run.running);
}

TEST_F(StartUp, OptionIsCaseSensitiveAndNeedsAPathAfterIt) {
  const std::string ecl = write_ecl("[item1]\nname=a.avi\n");
  for (const auto& args :
       {std::vector<std::string>{"-ECL", ecl}, std::vector<std::string>{ecl, "-ecl"}}) {
    AppState fresh;
    RecordingDisplay fresh_form;
    start_up(fresh, fresh_form, args);
    EXPECT_FALSE(fresh.run.auto_mode);
    EXPECT_EQ(fresh.jobs.item_count, 0);
    EXPECT_TRUE(fresh_form.calls_of("message").empty());
  }
}

TEST_F(StartUp, MissingEclFileLoadsNothingAndReportsIt) {
  start_up(state, form, {"-ecl", files.file("missing.ecl")});
  EXPECT_EQ(state.jobs.item_count, 0);
  EXPECT_EQ(form.calls_of("status")[0].text, " info >> ecl file loaded. Found 0 items.");
  const auto boxes = form.calls_of("message");
  ASSERT_EQ(boxes.size(), 2u);  // encoder first, then the ECL file
  EXPECT_EQ(boxes[1].text,
            "ECL file does not exist. Load a ECL file and press the encode button again.");
}

TEST_F(StartUp, MalformedItemEndsTheStartUpWithItsError) {
  const std::string ecl = write_ecl("[item1]\nname=a.avi\nencode_last=12 \n");
  EXPECT_THROW(start_up(state, form, {"-ecl", ecl}), conversion_error);
  EXPECT_TRUE(form.calls_of("message").empty());
}

// The items before the bad one stay loaded: the status line says where the
// load stopped and why, and the error still reaches the caller.
TEST_F(StartUp, MalformedItemSaysWhereTheLoadStopped) {
  form.set_text(Field::e_ecl, write_ecl("[item1]\nname=a.avi\n[item2]\nname=b.avi\ngop_m=3 \n"));
  form.set_status(" info >> ecl file loaded. Found 3 items.");
  EXPECT_THROW(load_ecl(state, form), conversion_error);
  EXPECT_EQ(state.jobs.item_count, 1);
  const auto statuses = form.calls_of("status");
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[1].text, " info >> ecl file load stopped at item 2 (see the log)");
  EXPECT_EQ(form.calls_of("log").back().text,
            "ecl file load stopped at item 2: '3 ' is not a valid integer value.");
}

// The start-up saves once, at its end: the range is read, then gone from the
// file; a long value and bytes that are no UTF-8 come back as they were.
TEST_F(StartUp, SavesOnceAtTheEndWithoutTheRangeKeys) {
  const std::string matrix = "inter_matrix=" + std::string(700, '7');
  test::write_file(home.file("KOBL_Settings.txt"),
                   "first=3\r\nmencpath=/opt/caf\xE9\r\nlast=5\r\nlavparam=" + matrix + "\r\n");
  start_up(state, form, {});
  EXPECT_EQ(state.run.range_first, 3);
  EXPECT_EQ(state.run.range_last, 5);
  EXPECT_EQ(test::read_file(state.settings_path),
            "mencpath=/opt/caf\xE9\r\nlavparam=" + matrix + "\r\nmfilter=\r\n");
}

TEST_F(StartUp, AFailedStartUpLeavesTheSettingsFileAsItWas) {
  const std::string settings = "mencpath=m\r\nfirst=1\r\n";
  test::write_file(home.file("KOBL_Settings.txt"), settings);
  const std::string ecl = write_ecl("[item1]\nname=a.avi\ngop_m=x\n");
  EXPECT_THROW(start_up(state, form, {"-ecl", ecl}), conversion_error);
  EXPECT_EQ(test::read_file(home.file("KOBL_Settings.txt")), settings);
}

}  // namespace
}  // namespace kobl
