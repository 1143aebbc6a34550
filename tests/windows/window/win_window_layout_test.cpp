// The built Win32 window: its frame, every control's place at 96 dpi,
// designed text, hint, look and colours as the screen shows them, the
// pictures, the action list's keys and the Tab order.

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include "app/settings.h"
#include "windows/window/win_window_fixture.h"

namespace kobl::test {
namespace {

using Win32Layout = Win32WindowTest;

// Width and height come last, not right and bottom as in a RECT.
Box rect(long left, long top, long width, long height) { return {left, top, width, height}; }

// The space at the end belongs to the hint, which is compared exactly.
const char* const menc_hint =
    "this is the actual path to your mencoder(avs). if this path is not valid, change it with "
    "the [ . ] button ";

TEST_F(Win32Layout, WindowFrameIsFixedBlackAndPlaced) {
  // Built but not started, so the window is still hidden and its fields hold no settings.
  build();
  // Stops the test at another dpi, where the pixel numbers below would not hold.
  ASSERT_EQ(form->dpi(), 96) << "the test prefix runs at 96 dpi";
  EXPECT_EQ(text_of(form->handle()), "KOBL 0.4");
  RECT client;
  ::GetClientRect(form->handle(), &client);
  // The client size leaves out the border and title bar, while the position further down is that
  // of the whole frame on the screen.
  EXPECT_EQ(client.right, 399);
  EXPECT_EQ(client.bottom, 167);
  RECT frame;
  ::GetWindowRect(form->handle(), &frame);
  EXPECT_EQ(frame.left, 412);
  EXPECT_EQ(frame.top, 308);
  const LONG_PTR style = ::GetWindowLongPtrA(form->handle(), GWL_STYLE);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME) << "the border is fixed";
  EXPECT_FALSE(::IsWindowVisible(form->handle())) << "shown only after the start-up";
  // The program's icon, 32 x 32.
  auto icon = reinterpret_cast<HICON>(::GetClassLongPtrA(form->handle(), GCLP_HICON));
  ICONINFO parts{};
  // Makes copies of the icon's two bitmaps, which the caller must delete. The icon itself belongs
  // to the window class and stays.
  ASSERT_TRUE(::GetIconInfo(icon, &parts));
  BITMAP colour{};
  ::GetObjectA(parts.hbmColor, sizeof colour, &colour);
  EXPECT_EQ(colour.bmWidth, 32);
  EXPECT_EQ(colour.bmHeight, 32);
  ::DeleteObject(parts.hbmColor);
  ::DeleteObject(parts.hbmMask);
}

// One row of the table of controls. The field is a pointer to member, read through the form under
// test.
struct Placed {
  const char* name;
  HWND TForm1::*field;
  // Pixels at 96 dpi within the window's client area.
  Box place;
  std::string text;
  std::string hint;
  // The control's own WS_VISIBLE style, not whether it can be seen: exitbtn has the style but
  // begins at x = 424, right of the 399 pixel wide client area.
  bool shown;
};

TEST_F(Win32Layout, EveryControlHasItsPlaceDesignedTextAndHint) {
  build();
  // The texts are the designed ones, before the start-up replaces some of them from the settings:
  // e_menc still says "settings file".
  const Placed table[] = {
      {"e_ecl", &TForm1::e_ecl, rect(2, 4, 151, 19), "ecl file", "path to your actual ecl file",
       true},
      {"e_menc", &TForm1::e_menc, rect(2, 24, 151, 19), "settings file", menc_hint, true},
      {"libav", &TForm1::libav, rect(170, 4, 183, 19), default_libav_text,
       "enter your libav parameter settings here", true},
      {"filter", &TForm1::filter, rect(170, 24, 183, 19), "      ",
       "enter your mencoder filter settings here", true},
      {"Memo1", &TForm1::Memo1, rect(2, 46, 395, 97), "",
       "your mencoder commands. execute them in the dos box, if you want to test specific "
       "parameters",
       true},
      {"info", &TForm1::info, rect(2, 144, 351, 19), " info >> please load your ecl file now!", "",
       true},
      {"frames", &TForm1::frames, rect(352, 144, 45, 19), "", "number of frames in the actual item",
       true},
      {"Image2", &TForm1::Image2, rect(152, 5, 21, 21), "", "load your ecl file with this button",
       true},
      {"Image3", &TForm1::Image3, rect(152, 25, 21, 19), "",
       "load your mencoder binary with this button", true},
      {"Image1", &TForm1::Image1, rect(356, 4, 49, 49), "", "start encoding", true},
      {"b_start", &TForm1::b_start, rect(432, 156, 41, 40), "START", "", false},
      {"b_ecl", &TForm1::b_ecl, rect(440, 96, 16, 15), ".", "", false},
      {"b_settings", &TForm1::b_settings, rect(436, 65, 17, 19), ".", "", false},
      {"exitbtn", &TForm1::exitbtn, rect(424, 128, 33, 17), "&Beenden", "", true},
  };
  for (const Placed& row : table) {
    SCOPED_TRACE(row.name);
    HWND control = (*form).*row.field;
    // Stops here on a missing control, since the calls below need a real window.
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(::GetParent(control), form->handle());
    EXPECT_EQ(place_in_parent(control), row.place);
    EXPECT_EQ(text_of(control), row.text);
    EXPECT_EQ(form->hint(control), row.hint);
    // The style is read because IsWindowVisible would be false for each control while the parent
    // window is hidden.
    EXPECT_EQ((::GetWindowLongPtrA(control, GWL_STYLE) & WS_VISIBLE) != 0, row.shown);
    EXPECT_TRUE(::IsWindowEnabled(control));
  }
  EXPECT_EQ(form->FileOpen1.caption, std::string("."));
  // The escape ends at the ampersand, which is no hex digit, so \xD6 is a single byte: these
  // captions are ANSI text, not UTF-8.
  EXPECT_EQ(form->FileOpen2.caption, std::string("\xD6&ffnen..."));
  EXPECT_EQ(form->FileExit1.caption, std::string("&Beenden"));
  EXPECT_EQ(form->FileOpen1.shortcut, 16463);
  // Building ran no change handler: "settings file" names no file, yet the
  // encoder field keeps its designed colour.
  EXPECT_EQ(form->encoder_colour(), ::GetSysColor(COLOR_WINDOWTEXT));
}

TEST_F(Win32Layout, FieldsAreGreyWithFlatBordersAndElevenPixelTahoma) {
  // The colours are read from the screen, so the window has to be shown.
  start();
  for (HWND field : {form->e_ecl, form->e_menc, form->libav, form->filter, form->info, form->frames,
                     form->Memo1}) {
    SCOPED_TRACE(::GetDlgCtrlID(field));
    RECT area;
    ::GetClientRect(field, &area);
    // A corner away from the text. The last column is area.right - 1, so this is one pixel further
    // in.
    EXPECT_EQ(screen_pixel(field, area.right - 2, area.bottom - 2), RGB(160, 160, 164));
    // One pixel up and left of the client area, which is where the border lies.
    EXPECT_EQ(screen_pixel(field, -1, -1), RGB(0, 0, 0)) << "the flat border";
    EXPECT_FALSE(::GetWindowLongPtrA(field, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) << "no 3-D look";
    EXPECT_FALSE(::GetWindowLongPtrA(field, GWL_STYLE) & ES_READONLY);
    LOGFONTA font{};
    ::GetObjectA(reinterpret_cast<HFONT>(::SendMessageA(field, WM_GETFONT, 0, 0)), sizeof font,
                 &font);
    // A negative height gives the size of the characters without the extra space above them.
    EXPECT_EQ(font.lfHeight, -11);
    EXPECT_STREQ(font.lfFaceName, "Tahoma");
    EXPECT_EQ(font.lfCharSet, ANSI_CHARSET);
  }
  // The window's own background, beside the pictures.
  EXPECT_EQ(screen_pixel(form->handle(), 160, 45), RGB(0, 0, 0));
  const LONG_PTR log = ::GetWindowLongPtrA(form->Memo1, GWL_STYLE);
  EXPECT_TRUE(log & ES_MULTILINE);
  // A multi-line edit control wraps its text when it has no ES_AUTOHSCROLL.
  EXPECT_FALSE(log & (WS_VSCROLL | WS_HSCROLL | ES_AUTOHSCROLL)) << "wraps, no scroll bars";
}

// The pictures are drawn at their natural size at the top-left corner; the
// rest of the control shows the black window.
TEST_F(Win32Layout, PicturesAreTheArtworkAtNaturalSize) {
  start();
  // The sizes are those of the pictures; the controls are larger.
  const struct {
    const char* name;
    HWND TForm1::*field;
    int width, height;
  } table[] = {{"Image2", &TForm1::Image2, 16, 18},
               {"Image3", &TForm1::Image3, 16, 18},
               {"Image1", &TForm1::Image1, 41, 40}};
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    HWND picture = (*form).*row.field;
    // Column 0 of the small pictures lies beneath the path fields.
    EXPECT_EQ(screen_pixel(picture, 1, 0), RGB(255, 255, 255)) << "the face's light edge";
    // The outermost row and column at the bottom right are black; one pixel further in follows the
    // grey shadow, and then the face.
    EXPECT_EQ(screen_pixel(picture, row.width - 1, row.height - 1), RGB(0, 0, 0)) << "dark edge";
    EXPECT_EQ(screen_pixel(picture, row.width - 2, row.height - 2), RGB(128, 128, 128));
    EXPECT_EQ(screen_pixel(picture, 3, row.height - 3), RGB(192, 192, 192)) << "the grey face";
    EXPECT_FALSE(::GetWindowLongPtrA(picture, GWL_STYLE) & WS_TABSTOP);
  }
  // The picture fills columns 0 to 40, so 41 is the first column beside it.
  EXPECT_EQ(screen_pixel(form->Image1, 41, 20), RGB(0, 0, 0)) << "right of the start picture";
  // Two points of the same row must have the same colour, which rules out a gradient from left to
  // right.
  EXPECT_EQ(screen_pixel(form->Image1, 7, 10), screen_pixel(form->Image1, 12, 10))
      << "the block's gradient runs from top to bottom";
  const COLORREF green = screen_pixel(form->Image1, 8, 20);
  // A margin and not an exact colour, as the gradient changes the shade from row to row.
  EXPECT_GT(GetGValue(green), GetRValue(green) + 50);
  EXPECT_EQ(screen_pixel(form->Image2, 7, 12), RGB(0, 0, 0)) << "the browse picture's dot";
}

// The manifest makes the program aware of each monitor's dpi; a change of
// dpi, as a move to another monitor brings, scales places, sizes, the font
// and the pictures by dpi/96.
TEST_F(Win32Layout, ADpiChangeScalesPlacesSizesFontAndPictures) {
  using Context = HANDLE(WINAPI*)();
  using Awareness = int(WINAPI*)(HANDLE);
  // user32.dll is loaded in any program that has a window, so its handle is enough and there is
  // nothing to free.
  HMODULE user = ::GetModuleHandleA("user32.dll");
  // Both functions are looked up by name, so a system without them fails the check below and not
  // the loading of the program.
  auto context = reinterpret_cast<Context>(
      reinterpret_cast<void*>(::GetProcAddress(user, "GetThreadDpiAwarenessContext")));
  auto awareness = reinterpret_cast<Awareness>(
      reinterpret_cast<void*>(::GetProcAddress(user, "GetAwarenessFromDpiAwarenessContext")));
  ASSERT_TRUE(context && awareness);
  EXPECT_EQ(awareness(context()), 2) << "DPI_AWARENESS_PER_MONITOR_AWARE";

  start();
  // The place that the message suggests. The window must take its left and top, 100 and 50, as the
  // frame check below shows.
  RECT suggested{100, 50, 710, 340};  // on the screen: what is off it draws nothing
  ::SendMessageA(form->handle(), 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(144, 144),
                 reinterpret_cast<LPARAM>(&suggested));
  // 144 / 96 is 1.5, the factor behind the numbers that follow.
  EXPECT_EQ(form->dpi(), 144);
  RECT client;
  ::GetClientRect(form->handle(), &client);
  EXPECT_EQ(client.right, 599);  // 399 x 1.5, rounded
  // 167 x 1.5 is 250.5: a half goes up, as with the width.
  EXPECT_EQ(client.bottom, 251);
  RECT frame;
  ::GetWindowRect(form->handle(), &frame);
  EXPECT_EQ(frame.left, 100);
  EXPECT_EQ(frame.top, 50);
  // From (2, 4, 151, 19): 3, 6, 226.5 and 28.5, with the halves going up to 227 and 29.
  EXPECT_EQ(place_in_parent(form->e_ecl), rect(3, 6, 227, 29));
  EXPECT_EQ(place_in_parent(form->Memo1), rect(3, 69, 593, 146));
  // From (356, 4, 49, 49): the left edge is exactly 534, and 73.5 becomes 74.
  EXPECT_EQ(place_in_parent(form->Image1), rect(534, 6, 74, 74));
  EXPECT_EQ(place_in_parent(form->exitbtn), rect(636, 192, 50, 26));
  LOGFONTA font{};
  ::GetObjectA(reinterpret_cast<HFONT>(::SendMessageA(form->info, WM_GETFONT, 0, 0)), sizeof font,
               &font);
  // 11 x 1.5 is 16.5, and here the half is dropped, unlike in the places above.
  EXPECT_EQ(font.lfHeight, -16);
  // The start picture, 41 x 40 at 96 dpi, is 62 x 60 now.
  EXPECT_EQ(screen_pixel(form->Image1, 2, 0), RGB(255, 255, 255));
  // The last column and row of a 62 x 60 picture.
  EXPECT_EQ(screen_pixel(form->Image1, 61, 59), RGB(0, 0, 0)) << "its dark corner";
  // Column 63 is past the picture but within the control, which is 74 wide now.
  EXPECT_EQ(screen_pixel(form->Image1, 63, 30), RGB(0, 0, 0)) << "beside it";
}

TEST_F(Win32Layout, TabWalksTheFieldsInOrderAndWrapsAround) {
  start();
  // e_ecl stands at both ends, so that the seventh Tab checks the way round from filter.
  const std::vector<std::pair<const char*, HWND>> order = {
      {"e_ecl", form->e_ecl},   {"e_menc", form->e_menc}, {"Memo1", form->Memo1},
      {"info", form->info},     {"frames", form->frames}, {"libav", form->libav},
      {"filter", form->filter}, {"e_ecl", form->e_ecl}};
  EXPECT_EQ(::GetFocus(), form->e_ecl);
  // Starts at 1, because the focus is already on the first entry.
  for (std::size_t i = 1; i < order.size(); ++i) {
    press(VK_TAB);
    EXPECT_EQ(::GetFocus(), order[i].second) << "after " << order[i - 1].first;
  }
  // And back with Shift+Tab.
  press(VK_TAB, VK_SHIFT);
  // The loop ended on e_ecl, so one step back has to wrap round to the last field.
  EXPECT_EQ(::GetFocus(), form->filter);
  // A multi-line edit control can take a Tab as a character, and the walk went through Memo1 once.
  EXPECT_EQ(text_of(form->Memo1), "") << "the log took the Tab as text";
  // The exit button, out of sight, is out of the Tab order, so that no Tab
  // and Space closes KOBL unseen.
  EXPECT_FALSE(::GetWindowLongPtrA(form->exitbtn, GWL_STYLE) & WS_TABSTOP);
  EXPECT_FALSE(form->closed());
}

}  // namespace
}  // namespace kobl::test
