// The window's handlers driven the way a user drives them: keys, clicks on
// the pictures and the real open-file dialogs.

#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/settings.h"
#include "support/fake_encoder.h"
#include "window/window_fixture.h"

namespace kobl::test {
namespace {

using WindowHandlers = WindowTest;

// A point on the control but beside its picture, where no other control lies.
const QPoint beside_browse_picture(17, 17);

// The window marks a bad encoder path through the Text role of the field's palette, red for bad
// and black for good, so the tests read the verdict from here.
QColor text_colour(const QLineEdit* field) { return field->palette().color(QPalette::Text); }

// Types e acute, which QTest's ASCII key table cannot.
void type_e_acute(QWidget* field) {
  // The field inserts the text argument, not the key code. Tests that count bytes rely on this one
  // character taking two of them.
  QTest::sendKeyEvent(QTest::Click, field, Qt::Key_Eacute, QString("\u00e9"), Qt::NoModifier);
}

// Builds the file that a save must leave behind from what the three saved fields show now. It goes
// through toStdString, which yields UTF-8, so paths with other bytes are compared through
// form->text(Field) instead.
std::string eol_settings(const TForm1& form) {
  return settings_text(form.e_menc->text().toStdString(), form.libav->text().toStdString(),
                       form.filter->text().toStdString());
}

// The focused widget sees a key before the window's shortcut does, and a text field could take it
// for itself. Hence the walk over the single fields, with the exit button added although Tab does
// not reach it.
TEST_F(WindowHandlers, CtrlOOpensTheEclDialogFromEveryField) {
  start();
  const QList<QWidget*> fields = {form->e_ecl,   form->e_menc, form->Memo1, form->info,
                                  form->exitbtn, form->frames, form->libav, form->filter};
  for (QWidget* field : fields) {
    SCOPED_TRACE(field->objectName().toStdString());
    // A shortcut fires in the active window, and the dialog cancelled in the previous round still
    // holds the activation.
    reactivate();
    field->setFocus();
    // The driver's list grows over the whole test, so the check is on one more entry than before,
    // not on a fixed count.
    const auto shown = modals.seen().size();
    // The answer must be queued before the key: keyClick does not return until the dialog's own
    // loop has ended, and the driver's timer answers from inside that loop.
    modals.then(ModalDriver::cancel());
    QTest::keyClick(field, Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(modals.seen().size(), shown + 1);
    EXPECT_EQ(modals.seen().back().name, "FileOpen1Dialog");
    EXPECT_TRUE(modals.seen().back().owned);
  }
  // Cancel took nothing and typed nothing.
  EXPECT_EQ(form->e_ecl->text(), "ecl file");
  EXPECT_TRUE(form->Memo1->toPlainText().isEmpty());
  EXPECT_EQ(state.jobs.item_count, 0);
}

// The labels are larger than their pictures: 21 wide against 16. The click at x = 17 therefore
// misses the pixels but hits the label, and must still open the dialog.
TEST_F(WindowHandlers, EachPictureOpensItsOwnDialogWhereverItIsClicked) {
  start();
  // Both answers can wait in the queue, as the driver hands out one for each dialog, in order.
  modals.then(ModalDriver::cancel());
  modals.then(ModalDriver::cancel());
  QTest::mouseClick(form->Image2, Qt::LeftButton, {}, beside_browse_picture);
  QTest::mouseClick(form->Image3, Qt::LeftButton, {}, beside_browse_picture);
  ASSERT_EQ(modals.seen().size(), 2u);
  EXPECT_EQ(modals.seen()[0].name, "FileOpen1Dialog");
  EXPECT_EQ(modals.seen()[1].name, "FileOpen2Dialog");
  EXPECT_EQ(form->e_menc->text(), default_menc_text);
}

// The missing path comes first, so the second row also shows the colour going back from red to
// black. The encoder is an empty file without execute rights set here: the colour tells that a
// file exists, not that it can run.
TEST_F(WindowHandlers, EncoderDialogTakesATypedMissingPathAndSavesIt) {
  start();
  const std::string encoder = dir.file("mencoder");
  write_file(encoder, "");
  const struct {
    std::string path;
    QColor colour;
  } cases[] = {{dir.file("no such encoder"), Qt::red}, {encoder, Qt::black}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.path);
    modals.then(ModalDriver::choose(row.path));
    QTest::mouseClick(form->Image3, Qt::LeftButton);
    EXPECT_EQ(form->e_menc->text().toStdString(), row.path);
    EXPECT_EQ(text_colour(form->e_menc), row.colour);
    // The path is saved in both rows, so a path shown in red is stored as well.
    EXPECT_EQ(read_file(settings_file()), eol_settings(*form));
  }
}

TEST_F(WindowHandlers, AltBClosesTheWindowButNoTabReachesTheExitButton) {
  start();
  // The Tab ring has seven fields, so eight Tabs go once round and one step further; a button
  // anywhere in the ring would be met.
  for (int tab = 0; tab < 8; ++tab) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_NE(QApplication::focusWidget(), form->exitbtn) << "after " << tab + 1 << " Tabs";
  }
  form->e_ecl->setFocus();
  // Four Tabs from e_ecl pass e_menc, Memo1 and info and end on frames, where the Space is plain
  // text.
  for (int tab = 0; tab < 4; ++tab) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  // Closing may come through the event loop, so it gets time to happen before the window is
  // checked.
  QTest::qWait(50);
  EXPECT_TRUE(form->isVisible()) << "four Tabs and a Space closed KOBL";

  // The key comes from the mnemonic in the caption "&Beenden". Qt animates a button pressed this
  // way, so the click follows a little later and the next line waits for it.
  QTest::keyClick(form->libav, Qt::Key_B, Qt::AltModifier);
  QTRY_VERIFY(!form->isVisible());
}

// Clearing, typing and setText all change the encoder field here, yet the settings file must keep
// its content. This differs from the encoder dialog, which saves what it takes.
TEST_F(WindowHandlers, EncoderColourFollowsEachKeystrokeButNothingIsSaved) {
  start();
  const std::string encoder = dir.file("menc");
  write_file(encoder, "");
  std::filesystem::create_directory(dir.file("folder"));
  const std::string saved = read_file(settings_file());
  form->e_menc->clear();
  form->e_menc->setFocus();
  for (const char c : encoder) {
    QTest::keyClick(form->e_menc, c);
    // The prefixes on the way include real folders, such as "/" at the first key, and those must
    // be red too. Black is due at the full path alone.
    const bool whole = form->e_menc->text().toStdString() == encoder;
    ASSERT_EQ(text_colour(form->e_menc), whole ? QColor(Qt::black) : QColor(Qt::red))
        << form->e_menc->text().toStdString();
  }
  // One letter more names a missing file, and Backspace restores the good path, so the colour is
  // worked out anew in both directions.
  QTest::keyClick(form->e_menc, 'x');
  EXPECT_EQ(text_colour(form->e_menc), QColor(Qt::red));
  QTest::keyClick(form->e_menc, Qt::Key_Backspace);
  EXPECT_EQ(text_colour(form->e_menc), QColor(Qt::black));
  form->e_menc->setText(QString::fromStdString(dir.file("folder")));
  EXPECT_EQ(text_colour(form->e_menc), QColor(Qt::red)) << "a folder is no file";
  EXPECT_EQ(read_file(settings_file()), saved);
}

// The typed text is the path of a real ECL file with three items. Even when e_ecl holds it whole,
// the item count stays 0 and the status line stays as it was: loading is left to the dialog.
TEST_F(WindowHandlers, TypingInTheSavedFieldsSavesAtEveryKeystrokeAndLoadsNothing) {
  const std::string ecl = write_ecl("jobs.ecl", 3);
  start();
  const QString status = form->info->text();
  for (QLineEdit* field : {form->libav, form->filter, form->e_ecl}) {
    SCOPED_TRACE(field->objectName().toStdString());
    field->clear();
    field->setFocus();
    for (const char c : ecl) {
      // Removing the file before the key proves that this very key wrote it. It also drops what
      // clear() may have saved.
      std::filesystem::remove(settings_file());
      QTest::keyClick(field, c);
      ASSERT_TRUE(settings_exist()) << "no save after " << field->text().toStdString();
      // The file has no line for e_ecl, so typing there rewrites it with the other three fields
      // unchanged.
      ASSERT_EQ(read_file(settings_file()), eol_settings(*form));
    }
  }
  EXPECT_EQ(form->e_ecl->text().toStdString(), ecl);
  EXPECT_EQ(state.jobs.item_count, 0);
  EXPECT_EQ(form->info->text(), status);
}

TEST_F(WindowHandlers, ChoosingAnEclFileLoadsItAndSavesEvenWhenThePathIsUnchanged) {
  const std::string ecl = write_ecl("jobs.ecl", 3);
  start();
  // Disabled by hand, so that the check after the load can tell that choosing a new path enables
  // it.
  form->b_start->setEnabled(false);
  modals.then(ModalDriver::choose(ecl));
  QTest::mouseClick(form->Image2, Qt::LeftButton);
  EXPECT_EQ(form->e_ecl->text().toStdString(), ecl);
  EXPECT_EQ(state.jobs.item_count, 3);
  EXPECT_EQ(form->info->text(), " info >> ecl file loaded. Found 3 items.");
  EXPECT_TRUE(form->b_start->isEnabled());

  // The same path again, now naming a file of one item: no change event, a
  // new load, one save, and b_start keeps its state.
  write_ecl("jobs.ecl", 1);
  // Set up again for the second choice: a disabled button and no settings file, so that any change
  // to either comes from this load.
  form->b_start->setEnabled(false);
  std::filesystem::remove(settings_file());
  // QLineEdit emits textChanged for a different text and stays silent when setText gets the one it
  // has. The load must therefore not depend on this signal.
  QSignalSpy changes(form->e_ecl, &QLineEdit::textChanged);
  modals.then(ModalDriver::choose(ecl));
  reactivate();
  QTest::keyClick(form->filter, Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(changes.count(), 0);
  EXPECT_EQ(state.jobs.item_count, 1);
  EXPECT_EQ(form->info->text(), " info >> ecl file loaded. Found 1 items.");
  EXPECT_TRUE(settings_exist());
  EXPECT_FALSE(form->b_start->isEnabled());
}

// Two items are loaded first, so the count of 0 afterwards shows that the old jobs are dropped
// when the chosen file is missing, and that no error box appears.
TEST_F(WindowHandlers, AMissingEclFileTypedIntoTheDialogLoadsNoItem) {
  const std::string ecl = write_ecl("jobs.ecl", 2);
  start();
  modals.then(ModalDriver::choose(ecl));
  QTest::mouseClick(form->Image2, Qt::LeftButton);
  ASSERT_EQ(state.jobs.item_count, 2);
  modals.then(ModalDriver::choose(dir.file("missing.ecl")));
  QTest::mouseClick(form->Image2, Qt::LeftButton);
  EXPECT_EQ(form->e_ecl->text().toStdString(), dir.file("missing.ecl"));
  EXPECT_EQ(state.jobs.item_count, 0);
  EXPECT_EQ(form->info->text(), " info >> ecl file loaded. Found 0 items.");
}

TEST_F(WindowHandlers, AMalformedNumberInTheEclShowsTheErrorAndTheHandlerStops) {
  const std::string ecl = write_ecl("bad.ecl", 2);
  // Items 1 and 2 stay well formed and the letter stands in item 3, which fixes both the kept
  // count of 2 and the item named in the message.
  write_file(ecl, read_file(ecl) + "[item3]\nname=x.avi\ngop_m=x\n");
  start();
  // The path is put in beforehand so that the dialog's choice is no change of text. Otherwise the
  // change handler would save on its own and hide whether the handler stopped at the failed load.
  // The file this line saves is removed below.
  form->e_ecl->setText(QString::fromStdString(ecl));
  form->b_start->setEnabled(false);
  std::filesystem::remove(settings_file());
  modals.then(ModalDriver::choose(ecl));
  // The error box opens while the click is still being handled, so its answer is queued together
  // with the dialog's.
  modals.then(ModalDriver::press_ok());
  QTest::mouseClick(form->Image2, Qt::LeftButton);

  ASSERT_EQ(modals.seen().size(), 2u);
  const ModalSeen& box = modals.seen()[1];
  EXPECT_EQ(box.kind, "box");
  EXPECT_EQ(box.name, "KOBL");
  EXPECT_EQ(box.text, conversion_error("x").what());
  EXPECT_EQ(box.buttons, 1);
  EXPECT_FALSE(box.owned);
  // The two items before the bad one stay, and the status line says so;
  // nothing after the load ran.
  EXPECT_EQ(state.jobs.item_count, 2);
  EXPECT_EQ(form->info->text(), " info >> ecl file load stopped at item 3 (see the log)");
  EXPECT_TRUE(form->Memo1->toPlainText().endsWith(
      "ecl file load stopped at item 3: 'x' is not a valid integer value."));
  EXPECT_FALSE(form->b_start->isEnabled());
  EXPECT_FALSE(settings_exist());
  EXPECT_TRUE(form->isVisible());
  // The window goes on working.
  modals.then(ModalDriver::choose(write_ecl("good.ecl", 2)));
  QTest::mouseClick(form->Image2, Qt::LeftButton);
  EXPECT_TRUE(form->b_start->isEnabled());
}

// A file name of Latin-1 bytes chosen in either dialog is taken as it is on
// the disk; an edit of one field takes new bytes for that field alone.
TEST_F(WindowHandlers, PathsThatAreNotUtf8PassThroughTheDialogsUnchanged) {
  // A lone byte E9 is not valid UTF-8. The hex escape ends at the dot; a following letter from a
  // to f would be read as part of it.
  const std::string ecl = write_ecl("jobs-caf\xE9.ecl", 2);
  const std::string encoder = dir.file("menc-\xE0\xE9");
  write_file(encoder, "");
  start();
  modals.then(ModalDriver::choose(ecl));
  QTest::mouseClick(form->Image2, Qt::LeftButton);
  EXPECT_EQ(form->text(Field::e_ecl), ecl);
  EXPECT_EQ(state.jobs.item_count, 2);
  modals.then(ModalDriver::choose(encoder));
  QTest::mouseClick(form->Image3, Qt::LeftButton);
  EXPECT_EQ(form->text(Field::e_menc), encoder);
  EXPECT_EQ(text_colour(form->e_menc), QColor(Qt::black));
  EXPECT_EQ(read_file(settings_file()),
            settings_text(encoder, form->text(Field::libav), form->text(Field::filter)));

  reactivate();
  form->filter->setFocus();
  // An edit of the filter saves the encoder path along with it, so the encoder's bytes must
  // survive a save that another field set off.
  QTest::keyClicks(form->filter, "-vf ");
  type_e_acute(form->filter);
  EXPECT_EQ(form->text(Field::filter), QString("-vf \u00e9").toLocal8Bit().toStdString());
  EXPECT_EQ(form->text(Field::e_menc), encoder);
  EXPECT_EQ(read_file(settings_file()),
            settings_text(encoder, form->text(Field::libav), form->text(Field::filter)));
}

// Whatever the fields take, the next start reads back whole: at the limit
// an edit is refused, also one that would cross it by a character of two
// bytes.
TEST_F(WindowHandlers, WhatTheSavedFieldsAcceptTheNextStartReadsBackWhole) {
  start();
  // One byte is left free. The two-byte character would make the limit plus one and is refused
  // whole; then "b" fills the last byte and "c" is refused.
  const std::string almost_full(max_setting_length - 1, 'a');
  for (window::ByteField* field : {form->e_menc, form->libav, form->filter}) {
    SCOPED_TRACE(field->objectName().toStdString());
    field->setText(QString::fromStdString(almost_full));
    field->setFocus();
    // Puts the cursor behind the text without selecting it, as a selection would be replaced by
    // the next key and make room.
    field->end(false);
    type_e_acute(field);
    EXPECT_EQ(field->bytes(), almost_full);
    QTest::keyClicks(field, "bc");
    EXPECT_EQ(field->bytes(), almost_full + "b");
  }
  // Saved explicitly, since typing in e_menc saves nothing by itself.
  save_settings(state, *form);
  const SettingsValues read = read_settings(settings_file());
  EXPECT_EQ(read.e_menc, form->text(Field::e_menc));
  EXPECT_EQ(read.libav, form->text(Field::libav));
  EXPECT_EQ(read.filter, form->text(Field::filter));
}

// One click must report both bad paths: the first box does not end the checks. With one answer too
// few the driver would record the second box as unexpected.
TEST_F(WindowHandlers, StartPictureWithBadPathsShowsABoxForEach) {
  start();
  modals.then(ModalDriver::press_ok());
  modals.then(ModalDriver::press_ok());
  QTest::mouseClick(form->Image1, Qt::LeftButton, {}, QPoint(45, 45));
  ASSERT_EQ(modals.seen().size(), 2u);
  EXPECT_EQ(modals.seen()[0].text,
            "Mencoder path is not valid! Set your mencoder path and press the encode button "
            "again.");
  EXPECT_EQ(modals.seen()[1].text,
            "ECL file does not exist. Load a ECL file and press the encode button again.");
  for (const ModalSeen& box : modals.seen()) {
    EXPECT_EQ(box.name, "Error");
    EXPECT_EQ(box.buttons, 1);
    EXPECT_FALSE(box.owned);
  }
  EXPECT_FALSE(state.run.running);
  EXPECT_TRUE(form->b_start->isEnabled());
}

TEST_F(WindowHandlers, StartPictureRunsTheBatchAndTheWorkerReachesTheWindow) {
  const std::string encoder = dir.file("fake-mencoder");
  write_file(encoder, "#!/bin/sh\nexit 0\n");
  // The script needs the execute right for the batch to start it.
  std::filesystem::permissions(encoder, std::filesystem::perms::owner_all);
  write_file(settings_file(), settings_text(encoder, default_libav_text, ""));
  const std::string ecl = write_ecl("jobs.ecl", 2);
  start();
  modals.then(ModalDriver::choose(ecl));
  QTest::mouseClick(form->Image2, Qt::LeftButton);
  QTest::mouseClick(form->Image1, Qt::LeftButton);
  // Checked before the event loop runs again, through which the worker reports to the window; the
  // wait on the next line then lets those reports in.
  EXPECT_FALSE(form->b_start->isEnabled());
  QTRY_COMPARE_WITH_TIMEOUT(form->info->text(), QString("encoding finished :)"), 20000);
  EXPECT_EQ(form->frames->text(), " 5");
  // Splitting at line feeds counts command lines and not the wrapped rows on screen: two items
  // with two passes give four.
  const QStringList lines = form->Memo1->toPlainText().split('\n');
  ASSERT_EQ(lines.size(), 4) << form->Memo1->toPlainText().toStdString();
  for (const QString& line : lines) EXPECT_TRUE(line.contains(QString::fromStdString(encoder)));
  EXPECT_TRUE(form->isVisible()) << "only the automatic mode closes the window";
}

// The program field typed to name ffmpeg: both passes run ffmpeg's line,
// the libavcodec field's options in ffmpeg's words, and the big box shows
// the lines that ran.
TEST_F(WindowHandlers, AProgramNamedFfmpegRunsFfmpegLinesForBothPasses) {
  const FakeEncoder ffmpeg(dir.path() / "bin", "ffmpeg");
  ffmpeg.plan("stream");
  // The saved path names mencoder, so ffmpeg's lines can only result from the path typed later.
  write_file(settings_file(), settings_text(dir.file("mencoder"), default_libav_text, ""));
  const std::string ecl = write_ecl("jobs.ecl", 1, "vbr_brate_avg=5000\nvbr_brate_max=8000\n");
  start();
  modals.then(ModalDriver::choose(ecl));
  QTest::mouseClick(form->Image2, Qt::LeftButton);
  form->e_menc->clear();
  QTest::keyClicks(form->e_menc, QString::fromStdString(ffmpeg.path()));
  QTest::mouseClick(form->Image1, Qt::LeftButton);
  QTRY_COMPARE_WITH_TIMEOUT(form->info->text(), QString("encoding finished :)"), 20000);
  ASSERT_EQ(ffmpeg.calls(), 2) << form->info->text().toStdString();
  for (int pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE("pass " + std::to_string(pass));
    const std::vector<std::string> args = ffmpeg.call(pass).args;
    ASSERT_FALSE(args.empty());
    EXPECT_EQ(args.front(), "-hide_banner") << "ffmpeg's options, not mencoder's";
    // Looks for the words side by side and in order, so that an option counts only with its own
    // value behind it.
    const auto has = [&args](const std::vector<std::string>& words) {
      return std::search(args.begin(), args.end(), words.begin(), words.end()) != args.end();
    };
    EXPECT_TRUE(has({"-c:v", "mpeg2video"}));
    EXPECT_TRUE(has({"-pass", std::to_string(pass), "-passlogfile"}));
    EXPECT_TRUE(has({"-trellis", "1"})) << "trell, from the libavcodec field";
    // The "file:" prefix makes ffmpeg take the rest as a file name, even with a colon in it.
    EXPECT_TRUE(has({"-f", "mpeg2video", "file:" + dir.file("out1.m2v")}));
    EXPECT_FALSE(has({"-lavcopts"}) || has({"-ovc"}));
  }
  const QStringList lines = form->Memo1->toPlainText().split('\n');
  ASSERT_EQ(lines.size(), 2) << form->Memo1->toPlainText().toStdString();
  // The quote after the path belongs to the pattern: the logged program path is quoted.
  for (const QString& line : lines)
    EXPECT_TRUE(line.contains(QString::fromStdString(ffmpeg.path() + "\" -hide_banner ")))
        << line.toStdString();
  EXPECT_TRUE(std::filesystem::exists(dir.file("out1.m2v")));
}

}  // namespace
}  // namespace kobl::test
