// The start-up on the real window: the settings file fills the fields
// through their change handlers before the window shows, and "-ecl" loads.

#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <filesystem>

#include "app/settings.h"
#include "window/window_fixture.h"

namespace kobl::test {
namespace {

using WindowStartUp = WindowTest;

QColor text_colour(const QLineEdit* field) { return field->palette().color(QPalette::Text); }

// Two quantiser matrices, as a user writes them: far over 400 characters.
std::string matrices() {
  std::string text = "vqblur=0:mbd=2";
  for (const char* name : {":intra_matrix=", ":inter_matrix="}) {
    text += name;
    for (int i = 0; i < 64; ++i) text += (i ? "," : "") + std::to_string(16 + i);
  }
  return text;
}

TEST_F(WindowStartUp, WithoutSettingsTheDefaultsShowAndAreSaved) {
  start();
  EXPECT_EQ(state.settings_path, settings_file());
  EXPECT_EQ(form->e_menc->text(), "[path to your mencoder]");
  EXPECT_EQ(form->libav->text(), default_libav_text);
  EXPECT_EQ(form->filter->text(), "");
  EXPECT_EQ(form->e_ecl->text(), "ecl file");
  EXPECT_EQ(text_colour(form->e_menc), QColor(Qt::red));
  EXPECT_EQ(read_file(settings_file()),
            settings_text("[path to your mencoder]", default_libav_text, ""));
  EXPECT_EQ(state.run.range_first, -1);
  EXPECT_EQ(state.run.range_last, 9999);
  EXPECT_FALSE(state.run.auto_mode);
}

TEST_F(WindowStartUp, TheRangeIsReadOnceAndGoneFromTheFileAfterTheStart) {
  const std::string encoder = dir.file("mencoder");
  write_file(encoder, "");
  write_file(settings_file(), "first=3\r\nlast=5\r\nmencpath=" + encoder +
                                  "\r\nlavparam=vbitrate=1\r\nmfilter=-vf scale\r\n");
  start();
  EXPECT_EQ(state.run.range_first, 3);
  EXPECT_EQ(state.run.range_last, 5);
  EXPECT_EQ(form->e_menc->text().toStdString(), encoder);
  EXPECT_EQ(form->libav->text(), "vbitrate=1");
  EXPECT_EQ(form->filter->text(), "-vf scale");
  EXPECT_EQ(text_colour(form->e_menc), QColor(Qt::black));
  EXPECT_EQ(read_file(settings_file()), settings_text(encoder, "vbitrate=1", "-vf scale"));
}

// The designed text needs no change, so no colour check runs and the field
// keeps its designed colour although it names no file.
TEST_F(WindowStartUp, AnEncoderPathEqualToTheDesignedTextRunsNoChangeEvent) {
  write_file(settings_file(), settings_text("settings file", "a", "b"));
  build();
  QSignalSpy changes(form->e_menc, &QLineEdit::textChanged);
  const QColor designed = text_colour(form->e_menc);
  form->start_up({});
  EXPECT_EQ(changes.count(), 0);
  EXPECT_EQ(text_colour(form->e_menc), designed);
  EXPECT_NE(designed, QColor(Qt::red));
}

// Each field's change during the start-up finds the file as it was: no save
// with half the fields loaded. The one save at the end drops the range.
TEST_F(WindowStartUp, TheStartUpSavesOnceAfterEveryFieldHoldsItsLoadedText) {
  const std::string before =
      "first=2\r\nmencpath=/opt/menc\r\nlavparam=vbitrate=1\r\nmfilter=-vf scale\r\n";
  write_file(settings_file(), before);
  build();
  std::vector<std::string> seen;  // the file after each change handler
  for (QLineEdit* field : {form->e_menc, form->libav, form->filter, form->e_ecl})
    QObject::connect(field, &QLineEdit::textChanged,
                     [&] { seen.push_back(read_file(settings_file())); });
  form->start_up({});
  ASSERT_EQ(seen.size(), 3u);
  for (const std::string& file : seen) EXPECT_EQ(file, before);
  EXPECT_EQ(read_file(settings_file()), settings_text("/opt/menc", "vbitrate=1", "-vf scale"));
  EXPECT_EQ(state.run.range_first, 2);
}

TEST_F(WindowStartUp, AFileThatHoldsTheLoadedTextsIsNotRewritten) {
  write_file(settings_file(), settings_text("/opt/menc", "vbitrate=1", "-vf scale"));
  const auto long_ago = std::filesystem::last_write_time(settings_file()) - std::chrono::hours(5);
  std::filesystem::last_write_time(settings_file(), long_ago);
  start();
  EXPECT_EQ(std::filesystem::last_write_time(settings_file()), long_ago);
}

TEST_F(WindowStartUp, OptionsLongerThan400CharactersComeBackWhole) {
  const std::string options = matrices();
  ASSERT_GT(options.size(), 400u);
  const std::string filter = "-vf " + std::string(500, 'p');
  write_file(settings_file(), settings_text("/opt/menc", options, filter));
  start();
  EXPECT_EQ(form->text(Field::libav), options);
  EXPECT_EQ(form->text(Field::filter), filter);
  EXPECT_EQ(form->libav->text().toStdString(), options);
  EXPECT_EQ(read_file(settings_file()), settings_text("/opt/menc", options, filter));
}

// A value too long for the fields is no reason to lose it: the start ends
// with a message naming it and the file stays as it was.
TEST_F(WindowStartUp, AValueTooLongForTheFieldsEndsTheStartAndKeepsTheFile) {
  const std::string before =
      settings_text("/opt/menc", std::string(max_setting_length + 1, 'q'), "");
  write_file(settings_file(), before);
  build();
  EXPECT_THROW(form->start_up({}), settings_error);
  EXPECT_EQ(read_file(settings_file()), before);
}

// A settings file that cannot be read (a folder in its place: not even root
// reads that) is named in a box; the window starts with the defaults and
// writes nothing to it, however much is typed.
TEST_F(WindowStartUp, ASettingsFileThatCannotBeReadIsNamedAndNeverWritten) {
  std::filesystem::create_directory(settings_file());
  modals.then(ModalDriver::press_ok());
  start();
  ASSERT_EQ(modals.seen().size(), 1u);
  EXPECT_EQ(modals.seen()[0].kind, "box");
  EXPECT_EQ(modals.seen()[0].text, "KOBL cannot read its settings file " + settings_file() +
                                       " (Is a directory). It uses the default settings for "
                                       "this run and does not write that file until it is "
                                       "started again.");
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->libav->text(), default_libav_text);
  form->libav->setFocus();
  QTest::keyClicks(form->libav, ":trell");
  EXPECT_TRUE(std::filesystem::is_directory(settings_file()));
  EXPECT_TRUE(std::filesystem::is_empty(settings_file()));
  EXPECT_EQ(form->info->text(), " info >> please load your ecl file now!") << "no failed save";
}

// A read-only file is the user's to keep: it stays as it is, and the first
// edit that cannot be saved says so once.
TEST_F(WindowStartUp, AReadOnlySettingsFileIsKeptAndTheFailedSaveToldOnce) {
  const std::string mine = settings_text("/opt/menc", "mbd=2", "");
  write_file(settings_file(), mine);
  std::filesystem::permissions(settings_file(), std::filesystem::perms::owner_read);
  start();
  EXPECT_EQ(form->info->text(), " info >> please load your ecl file now!");
  form->libav->setFocus();
  QTest::keyClicks(form->libav, ":trell");
  std::filesystem::permissions(settings_file(), std::filesystem::perms::owner_all);
  EXPECT_EQ(read_file(settings_file()), mine);
  EXPECT_EQ(form->info->text(), " info >> settings not saved (see the log)");
  EXPECT_EQ(form->Memo1->toPlainText().count("The settings are not saved to "), 1);
  EXPECT_TRUE(modals.seen().empty());
}

// Linux file names are bytes: a Latin-1 encoder path from the settings file
// and a Latin-1 ECL name after -ecl reach the core unchanged.
TEST_F(WindowStartUp, PathsThatAreNotUtf8PassThroughUnchanged) {
  const std::string encoder = dir.file("menc-caf\xE9");
  write_file(encoder, "#!/bin/sh\nexit 0\n");
  std::filesystem::permissions(encoder, std::filesystem::perms::owner_all);
  const std::string settings = settings_text(encoder, "vbitrate=1", "");
  write_file(settings_file(), settings);
  const std::string ecl = write_ecl("jobs-caf\xE9.ecl", 2);
  start({"-ecl", ecl});
  EXPECT_EQ(text_colour(form->e_menc), QColor(Qt::black)) << "the encoder was not found";
  EXPECT_EQ(form->text(Field::e_menc), encoder);
  EXPECT_EQ(form->text(Field::e_ecl), ecl);
  EXPECT_EQ(state.jobs.item_count, 2);
  // The batch ran the encoder by its name and closed the window by itself.
  QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 20000);
  EXPECT_EQ(read_file(settings_file()), settings);
}

TEST_F(WindowStartUp, AMalformedRangeValuePassesOut) {
  write_file(settings_file(), "last=x\r\n");
  build();
  EXPECT_THROW(form->start_up({}), conversion_error);
  EXPECT_FALSE(form->isVisible());
}

TEST_F(WindowStartUp, DashEclLoadsTheFileAndIssuesTheStartRequest) {
  const std::string ecl = write_ecl("jobs.ecl", 3);
  // The encoder path names no file: the start request says so in a box,
  // before the window shows, and starts nothing.
  modals.then(ModalDriver::press_ok());
  start({"-x", "-ecl", ecl});
  EXPECT_EQ(form->e_ecl->text().toStdString(), ecl);
  EXPECT_EQ(state.ecl_arg, ecl);
  EXPECT_TRUE(state.run.auto_mode);
  EXPECT_EQ(state.jobs.item_count, 3);
  EXPECT_EQ(form->info->text(), " info >> ecl file loaded. Found 3 items.");
  ASSERT_EQ(modals.seen().size(), 1u);
  EXPECT_EQ(modals.seen()[0].name, "Error");
  EXPECT_FALSE(state.run.running);
  EXPECT_TRUE(form->b_start->isEnabled()) << "a refused start leaves the button as it was";
  EXPECT_TRUE(form->isVisible()) << "the automatic mode stays open after a refused start";
}

TEST_F(WindowStartUp, DashEclWithAValidEncoderStartsTheBatchAndDisablesStart) {
  const std::string encoder = dir.file("fake-mencoder");
  write_file(encoder, "#!/bin/sh\nexit 0\n");
  std::filesystem::permissions(encoder, std::filesystem::perms::owner_all);
  write_file(settings_file(), settings_text(encoder, default_libav_text, ""));
  start({"-ecl", write_ecl("jobs.ecl", 2)});
  EXPECT_TRUE(state.encoding.worker_active());
  EXPECT_FALSE(form->b_start->isEnabled());
  // The placeholders of the short items count as outputs: the batch closes
  // the window by itself.
  QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 20000);
}

TEST_F(WindowStartUp, ArgumentsThatAreNotExactlyDashEclDoNothing) {
  const std::string ecl = write_ecl("jobs.ecl", 3);
  const std::vector<std::string> cases[] = {{"-ECL", ecl}, {ecl, "-ecl"}, {"--ecl", ecl}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0]);
    start(args);
    EXPECT_EQ(form->e_ecl->text(), "ecl file");
    EXPECT_FALSE(state.run.auto_mode);
    EXPECT_EQ(state.jobs.item_count, 0);
    EXPECT_EQ(form->info->text(), " info >> please load your ecl file now!");
  }
}

}  // namespace
}  // namespace kobl::test
