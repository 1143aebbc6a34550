// The Win32 window's handlers driven the way a user drives them: keys
// through the window's own loop, clicks on the pictures and the real
// open-file dialogs, answered from the test.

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

using Win32Handlers = Win32WindowTest;

// The settings text that a save of the fields as they stand now must give. It covers the encoder
// path, libav and filter; the ECL path is not among them.
std::string saved_lines(TForm1& form) {
  return settings_text(text_of(form.e_menc), text_of(form.libav), text_of(form.filter));
}

// Limits instead of exact colours, so that the smoothed edges of letters count too. The fields'
// grey, RGB(160, 160, 164), is neither red (160 is not above 200) nor dark (160 is not below 60).
bool red(COLORREF pixel) { return GetRValue(pixel) > 200 && GetGValue(pixel) < 80; }
bool dark(COLORREF pixel) { return GetRValue(pixel) < 60 && GetGValue(pixel) < 60; }

// Counts the texts set on a control (WM_SETTEXT), whoever sets them.
class TextChanges {
 public:
  // The callback and the id 1 together name this subclass, so the destructor must pass the same
  // pair. The control keeps the address of this object, which therefore must stay where it is
  // while it watches.
  explicit TextChanges(HWND control) : control_(control) {
    ::SetWindowSubclass(control_, &TextChanges::watch, 1, reinterpret_cast<DWORD_PTR>(this));
  }
  // After this the control holds no pointer to the object. A watcher that is a local of a test
  // goes before the fixture's window does.
  ~TextChanges() { ::RemoveWindowSubclass(control_, &TextChanges::watch, 1); }
  int count = 0;

 private:
  // Runs ahead of the control's own procedure; `self` is the pointer that the constructor handed
  // over.
  static LRESULT CALLBACK watch(HWND window, UINT message, WPARAM w, LPARAM l, UINT_PTR,
                                DWORD_PTR self) {
    // Typed characters arrive as WM_CHAR and are not counted, but a text set again to the same
    // value is.
    if (message == WM_SETTEXT) ++reinterpret_cast<TextChanges*>(self)->count;
    // Everything is passed on, so the control behaves as it does unwatched.
    return ::DefSubclassProc(window, message, w, l);
  }
  HWND control_;
};

TEST_F(Win32Handlers, CtrlOOpensTheEclDialogFromEveryFieldAndNeverTheEncoderDialog) {
  // Each field in turn gets Ctrl+O. The two clicks before the loop give the dialogs different
  // remembered names, jobs.ecl and mencoder.exe, and the name that shows then tells which dialog
  // opened.
  const std::string ecl = write_ecl("jobs.ecl", 2);
  start();
  // Each dialog starts with its own last choice, which tells them apart.
  modals.then(ModalDriver::choose(ecl));
  click_at(form->Image2);
  modals.then(ModalDriver::choose(dir.file("mencoder.exe")));
  click_at(form->Image3);
  const std::pair<const char*, HWND> fields[] = {{"e_ecl", form->e_ecl},   {"e_menc", form->e_menc},
                                                 {"Memo1", form->Memo1},   {"info", form->info},
                                                 {"frames", form->frames}, {"libav", form->libav},
                                                 {"filter", form->filter}};
  for (const auto& [name, field] : fields) {
    SCOPED_TRACE(name);
    ::SetFocus(field);
    // Taken before the key, so that the check after it asks for exactly one more modal window.
    const auto shown = modals.seen().size();
    // The answer must be queued before the key: the dialog runs its own loop inside press(), and a
    // dialog that finds no action counts as unexpected.
    modals.then(ModalDriver::cancel());
    press('O', VK_CONTROL);
    ASSERT_EQ(modals.seen().size(), shown + 1);
    EXPECT_EQ(modals.seen().back().kind, "dialog");
    // The encoder dialog would show mencoder.exe here.
    EXPECT_EQ(modals.seen().back().text, "jobs.ecl");
    EXPECT_EQ(modals.seen().back().owner, form->handle());
    EXPECT_EQ(::GetFocus(), field) << "the focus comes back after the dialog";
  }
  // Cancel took nothing and typed nothing.
  EXPECT_EQ(text_of(form->e_ecl), ecl);
  EXPECT_EQ(text_of(form->Memo1), "");
  EXPECT_TRUE(::IsWindow(form->handle()));
}

TEST_F(Win32Handlers, EncoderDialogTakesATypedMissingPathAndSavesIt) {
  start();
  const std::string encoder = dir.file("mencoder.exe");
  // An empty file will do: the colour depends on the path naming a file, not on what is in it.
  write_file(encoder, "");
  const struct {
    std::string path;
    COLORREF colour;
  } cases[] = {{dir.file("no such encoder.exe"), RGB(255, 0, 0)}, {encoder, RGB(0, 0, 0)}};
  // The missing path comes first, so the second turn also shows the colour going back from red to
  // black.
  for (const auto& row : cases) {
    SCOPED_TRACE(row.path);
    modals.then(ModalDriver::choose(row.path));
    // The control is 21 x 19 and its picture 16 x 18, so x = 18 misses the picture but hits the
    // control.
    click_at(form->Image3, 18, 16);  // beside the picture, still on the control
    // `&row - cases` is the row's index: one dialog after row 0, two after row 1.
    ASSERT_EQ(modals.seen().size(), &row - cases + 1u);
    EXPECT_EQ(text_of(form->e_menc), row.path);
    EXPECT_EQ(form->encoder_colour(), row.colour);
    // The file is compared with the fields as they are now, so the save has to come after the
    // field took the path, and it has to come for the missing file too.
    EXPECT_EQ(read_file(settings_file()), saved_lines(*form));
  }
}

// The mnemonic of the exit button's caption, out of sight, from any field.
TEST_F(Win32Handlers, AltBClosesTheWindowFromEveryField) {
  // Pointers to members, because start() makes a new window in each turn and a handle taken
  // earlier would belong to the previous one.
  for (HWND TForm1::*field : {&TForm1::e_ecl, &TForm1::Memo1, &TForm1::frames, &TForm1::libav}) {
    start();
    SCOPED_TRACE(::GetDlgCtrlID((*form).*field));
    ::SetFocus((*form).*field);
    // The button's caption is "&Beenden", which makes B its letter.
    press('B', VK_MENU);
    EXPECT_TRUE(form->closed());
  }
}

TEST_F(Win32Handlers, EnterAndEscapeInAFieldCloseNothing) {
  start();
  // The focus is on e_ecl after the start, so both keys land in a field.
  for (const UINT key : {VK_RETURN, VK_ESCAPE}) press(key);
  EXPECT_FALSE(form->closed());
}

TEST_F(Win32Handlers, EncoderColourFollowsEachKeystrokeButNothingIsSaved) {
  start();
  const std::string encoder = dir.file("menc.exe");
  write_file(encoder, "");
  std::filesystem::create_directory(dir.file("folder"));
  // Read after the start, which saves by itself, so that a later difference could come from the
  // typing alone.
  const std::string saved = read_file(settings_file());
  ::SetWindowTextA(form->e_menc, "");
  ::SetFocus(form->e_menc);
  for (const char c : encoder) {
    type(c);
    // Each shorter text must be red, also where it names the scratch folder itself, since a folder
    // is not a file.
    const bool whole = text_of(form->e_menc) == encoder;
    ASSERT_EQ(form->encoder_colour(), whole ? RGB(0, 0, 0) : RGB(255, 0, 0))
        << text_of(form->e_menc);
  }
  // A lower limit and not an exact count, because the number of pixels depends on how the font is
  // drawn.
  EXPECT_GT(count_pixels(form->e_menc, dark), 20) << "black text on the screen";
  EXPECT_EQ(count_pixels(form->e_menc, red), 0);
  // One character too many makes the path name no file; the backspace below makes it whole again.
  type('x');
  EXPECT_EQ(form->encoder_colour(), RGB(255, 0, 0));
  EXPECT_GT(count_pixels(form->e_menc, red), 20) << "red text on the screen";
  type('\b');
  EXPECT_EQ(form->encoder_colour(), RGB(0, 0, 0));
  ::SetWindowTextA(form->e_menc, dir.file("folder").c_str());
  EXPECT_EQ(form->encoder_colour(), RGB(255, 0, 0)) << "a folder is no file";
  // Unlike libav, filter and e_ecl, this field does not save as it is typed in.
  EXPECT_EQ(read_file(settings_file()), saved);
}

TEST_F(Win32Handlers, TypingInTheSavedFieldsSavesAtEveryKeystrokeAndLoadsNothing) {
  const std::string ecl = write_ecl("jobs.ecl", 3);
  start();
  const std::string status = text_of(form->info);
  for (HWND field : {form->libav, form->filter, form->e_ecl}) {
    SCOPED_TRACE(::GetDlgCtrlID(field));
    ::SetWindowTextA(field, "");
    ::SetFocus(field);
    // The same path is typed into all three fields. In e_ecl it ends up naming a real file of
    // three items, which gives the item count of 0 below its meaning.
    for (const char c : ecl) {
      // Removed before each key, so that a file found afterwards was written by this very
      // keystroke.
      std::filesystem::remove(settings_file());
      type(c);
      ASSERT_TRUE(settings_exist()) << "no save after " << text_of(field);
      ASSERT_EQ(read_file(settings_file()), saved_lines(*form));
    }
  }
  EXPECT_EQ(text_of(form->e_ecl), ecl);
  EXPECT_EQ(state.jobs.item_count, 0);
  EXPECT_EQ(text_of(form->info), status);
}

TEST_F(Win32Handlers, ChoosingAnEclFileLoadsItAndSavesEvenWhenThePathIsUnchanged) {
  const std::string ecl = write_ecl("jobs.ecl", 3);
  start();
  ::EnableWindow(form->b_start, FALSE);
  modals.then(ModalDriver::choose(ecl));
  click_at(form->Image2);
  EXPECT_EQ(text_of(form->e_ecl), ecl);
  // The load follows from the choice in the dialog; typing the same path into the field loads
  // nothing.
  EXPECT_EQ(state.jobs.item_count, 3);
  EXPECT_EQ(text_of(form->info), " info >> ecl file loaded. Found 3 items.");
  EXPECT_TRUE(::IsWindowEnabled(form->b_start));

  // The same path again, now naming a file of one item: no change, a new
  // load, a save, and b_start keeps its state.
  write_ecl("jobs.ecl", 1);
  ::EnableWindow(form->b_start, FALSE);
  std::filesystem::remove(settings_file());
  // Starts after the first choice has set the field, so the count covers the second choice alone.
  TextChanges changes(form->e_ecl);
  modals.then(ModalDriver::choose(ecl));
  ::SetFocus(form->filter);
  // By key this time, where the first choice came from the picture.
  press('O', VK_CONTROL);
  EXPECT_EQ(changes.count, 0);
  EXPECT_EQ(state.jobs.item_count, 1);
  EXPECT_EQ(text_of(form->info), " info >> ecl file loaded. Found 1 items.");
  EXPECT_TRUE(settings_exist());
  // Enabling b_start goes with a changed path: the first choice enabled it, this one leaves it
  // disabled.
  EXPECT_FALSE(::IsWindowEnabled(form->b_start));
}

TEST_F(Win32Handlers, AMissingEclFileTypedIntoTheDialogLoadsNoItem) {
  const std::string ecl = write_ecl("jobs.ecl", 2);
  start();
  modals.then(ModalDriver::choose(ecl));
  click_at(form->Image2);
  // Two items must be there first, or the 0 below could be the count from before any load.
  ASSERT_EQ(state.jobs.item_count, 2);
  modals.then(ModalDriver::choose(dir.file("missing.ecl")));
  click_at(form->Image2);
  EXPECT_EQ(text_of(form->e_ecl), dir.file("missing.ecl"));
  EXPECT_EQ(state.jobs.item_count, 0);
  EXPECT_EQ(text_of(form->info), " info >> ecl file loaded. Found 0 items.");
}

TEST_F(Win32Handlers, AMalformedNumberInTheEclShowsTheErrorAndTheHandlerStops) {
  const std::string ecl = write_ecl("bad.ecl", 2);
  // Two good items and a third whose gop_m is not a number, so the load fails part of the way
  // through.
  write_file(ecl, read_file(ecl) + "[item3]\nname=x.avi\ngop_m=x\n");
  start();
  ::SetWindowTextA(form->e_ecl, ecl.c_str());
  ::EnableWindow(form->b_start, FALSE);
  // The start has already saved the settings; with that file gone, the check at the end can tell
  // whether the handler saved.
  std::filesystem::remove(settings_file());
  // Two answers in the order the windows come: the file dialog, then the error box that the load
  // brings up.
  modals.then(ModalDriver::choose(ecl));
  modals.then(ModalDriver::press_ok());
  click_at(form->Image2);
  // Waits until both answers are used and no modal window is left. A timeout is not checked here;
  // the count below would show it.
  pump_until([&] { return modals.idle() && !find_modal(); });

  ASSERT_EQ(modals.seen().size(), 2u);
  const ModalSeen& box = modals.seen()[1];
  EXPECT_EQ(box.kind, "box");
  EXPECT_EQ(box.caption, "KOBL");
  EXPECT_EQ(box.text, conversion_error("x").what());
  EXPECT_EQ(box.buttons, 1);
  EXPECT_EQ(box.owner, nullptr) << "owned by the application, not by the window";
  // The two items before the bad one stay, and the status line says so;
  // nothing after the load ran.
  EXPECT_EQ(state.jobs.item_count, 2);
  EXPECT_EQ(text_of(form->info), " info >> ecl file load stopped at item 3 (see the log)");
  // Compared from the end, since the log may hold other text before it.
  EXPECT_TRUE(text_of(form->Memo1)
                  .ends_with("ecl file load stopped at item 3: 'x' is not a valid integer value."))
      << text_of(form->Memo1);
  EXPECT_FALSE(::IsWindowEnabled(form->b_start));
  EXPECT_FALSE(settings_exist());
  // The window goes on working.
  ASSERT_FALSE(form->closed());
  // A different path this time, so the choice is a change and enables b_start again.
  modals.then(ModalDriver::choose(write_ecl("good.ecl", 2)));
  click_at(form->Image2);
  EXPECT_TRUE(::IsWindowEnabled(form->b_start));
}

TEST_F(Win32Handlers, StartPictureWithBadPathsShowsABoxForEach) {
  start();
  modals.then(ModalDriver::press_ok());
  modals.then(ModalDriver::press_ok());
  // The control is 49 x 49 and the picture 41 x 40, so this click too lies beside the picture.
  click_at(form->Image1, 45, 45);
  pump_until([&] { return modals.idle() && !find_modal(); });
  ASSERT_EQ(modals.seen().size(), 2u);
  // The encoder is checked before the ECL file, and the first failure does not keep the second box
  // from showing.
  EXPECT_EQ(modals.seen()[0].text,
            "Mencoder path is not valid! Set your mencoder path and press the encode button "
            "again.");
  EXPECT_EQ(modals.seen()[1].text,
            "ECL file does not exist. Load a ECL file and press the encode button again.");
  for (const ModalSeen& box : modals.seen()) {
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.buttons, 1);
    EXPECT_EQ(box.owner, nullptr);
  }
  EXPECT_FALSE(state.run.running);
  EXPECT_TRUE(::IsWindowEnabled(form->b_start));
}

TEST_F(Win32Handlers, StartPictureRunsTheBatchAndTheWorkerReachesTheWindow) {
  const WinFakeEncoder fake(dir.file("enc"));
  // Written before the start, which reads the encoder path from it.
  write_file(settings_file(), settings_text(fake.path(), default_libav_text, ""));
  const std::string ecl = write_ecl("jobs.ecl", 2);
  start();
  modals.then(ModalDriver::choose(ecl));
  click_at(form->Image2);
  click_at(form->Image1);
  EXPECT_FALSE(::IsWindowEnabled(form->b_start));
  // A longer limit than the usual 20 seconds, as the whole batch has to run within it.
  ASSERT_TRUE(pump_until([&] { return text_of(form->info) == "encoding finished :)"; }, 60000))
      << text_of(form->info);
  EXPECT_EQ(text_of(form->frames), " 5");
  // Two items and four calls: the encoder runs twice for each item.
  EXPECT_EQ(fake.calls(), 4);
  const std::string log = text_of(form->Memo1);
  std::size_t lines = 0;
  // Counts the first line at 0 and one more for each line break, so three breaks make four lines;
  // a break at the very end would count as a fifth.
  for (std::size_t at = 0; at != std::string::npos; at = log.find("\r\n", at + 2)) ++lines;
  EXPECT_EQ(lines, 4u) << log;
  EXPECT_NE(log.find(fake.call(4).command_line), std::string::npos) << log;
  EXPECT_FALSE(form->closed()) << "only the automatic mode closes the window";
}

}  // namespace
}  // namespace kobl::test
