/*
 * Runs a real window on the test's own thread: it pumps the messages, posts keys and clicks, and
 * reads texts and pixels back. A modal window has a message loop of its own that keeps the test
 * from going on, so a thread timer, which that loop still dispatches, finds the window and gives
 * it the next queued action. Actions must therefore be queued before the step that opens the
 * window. At the end the worker has to finish before the window is destroyed, and modal windows
 * that came unasked or never came fail the test.
 */
#include "windows/window/win_window_fixture.h"

#include <chrono>
#include <filesystem>

namespace kobl::test {

namespace {

// A timer procedure gets no pointer of the caller's, so there can be one driver at a time.
ModalDriver* active_driver = nullptr;  // the timer procedure's way back
// Counted in polls of 10 ms each.
constexpr int stuck_polls = 300;       // about 3 s

std::string class_of(HWND window) {
  char name[64] = {};
  ::GetClassNameA(window, name, sizeof name);
  return name;
}

BOOL CALLBACK find_dialog_window(HWND window, LPARAM found) {
  if (class_of(window) != "#32770" || !::IsWindowVisible(window)) return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

// The enumeration goes down through all levels, which the file name search needs: its edit may sit
// inside a combo box.
std::vector<HWND> children_of(HWND window) {
  std::vector<HWND> children;
  ::EnumChildWindows(
      window,
      [](HWND child, LPARAM list) {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&children));
  return children;
}

// The file name field of an open-file dialog: an edit inside the file name
// combo box (cmb13, 0x47C), or an edit of its own (edt1, 0x480).
HWND file_name_field(HWND dialog) {
  for (HWND child : children_of(dialog)) {
    const int id = ::GetDlgCtrlID(child);
    if (class_of(child) == "Edit" && (id == 0x47C || id == 0x480)) return child;
  }
  return nullptr;
}

}  // namespace

// Asks by message because GetWindowText does not read a control of another process. The buffer has
// room for the terminator and is then cut to the count returned: "KOBL" needs 5 bytes and ends up
// with 4.
std::string text_of(HWND window) {
  const auto length = ::SendMessageA(window, WM_GETTEXTLENGTH, 0, 0);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  text.resize(static_cast<std::size_t>(
      ::SendMessageA(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
  return text;
}

// Sees only windows of the calling thread, so it must run on the one that opens the modal windows.
HWND find_modal() {
  HWND found = nullptr;
  ::EnumThreadWindows(::GetCurrentThreadId(), &find_dialog_window,
                      reinterpret_cast<LPARAM>(&found));
  return found;
}

ModalSeen describe_modal(HWND modal) {
  ModalSeen seen{"box", text_of(modal), "", 0, ::GetWindow(modal, GW_OWNER)};
  // A file name field is what tells an open-file dialog from a message box.
  if (HWND name = file_name_field(modal)) {
    seen.kind = "dialog";
    seen.text = text_of(name);
    return seen;
  }
  for (HWND child : children_of(modal)) {
    if (class_of(child) == "Button" && ::IsWindowVisible(child)) ++seen.buttons;
    // Empty statics, such as an icon's, are passed over; of several with text the last one counts.
    if (class_of(child) == "Static" && !text_of(child).empty()) seen.text = text_of(child);
  }
  return seen;
}

ModalDriver::ModalDriver() {
  active_driver = this;
  // Without a window the timer belongs to this thread, so the driver must be built on the thread
  // that pumps.
  timer_ = ::SetTimer(nullptr, 0, 10, &ModalDriver::on_timer);
}

ModalDriver::~ModalDriver() {
  ::KillTimer(nullptr, timer_);
  active_driver = nullptr;
}

void CALLBACK ModalDriver::on_timer(HWND, UINT, UINT_PTR, DWORD) {
  if (active_driver) active_driver->poll();
}

void ModalDriver::poll() {
  HWND modal = find_modal();
  // Answers are posted, so an answered window may still be there at the next polls. It must not
  // use up a second action; if it stays beyond the limit it is noted as unexpected and cancelled.
  if (modal && modal == answered_) {
    if (++polls_since_answer_ > stuck_polls) {
      unexpected_.push_back(describe_modal(modal));
      ::PostMessageA(modal, WM_COMMAND, IDCANCEL, 0);
    }
    return;
  }
  if (!modal) return;
  // Marked before the action runs, so a poll that comes in while the action handles messages does
  // not answer the same window twice.
  answered_ = modal;
  polls_since_answer_ = 0;
  const ModalSeen seen = describe_modal(modal);
  // With nothing queued the window is closed all the same, or its loop would hold the test
  // forever; the fixture's destructor reports it.
  if (actions_.empty()) {
    unexpected_.push_back(seen);
    ::PostMessageA(modal, WM_COMMAND, seen.kind == "box" ? IDOK : IDCANCEL, 0);
    return;
  }
  seen_.push_back(seen);
  // Taken off the queue before it runs, so the action may itself queue another one.
  const Action action = std::move(actions_.front());
  actions_.pop_front();
  action(modal);
}

// Posted, not sent: the timer procedure returns first, and the box's own loop then handles the
// button.
ModalDriver::Action ModalDriver::press_ok() {
  return [](HWND modal) { ::PostMessageA(modal, WM_COMMAND, IDOK, 0); };
}

ModalDriver::Action ModalDriver::cancel() {
  return [](HWND modal) { ::PostMessageA(modal, WM_COMMAND, IDCANCEL, 0); };
}

ModalDriver::Action ModalDriver::choose(const std::string& path) {
  // The path is captured by value because the action runs later. The name is sent and so in place
  // before the posted OK is handled.
  return [path](HWND modal) {
    HWND name = file_name_field(modal);
    ASSERT_NE(name, nullptr) << "no file name field";
    ::SendMessageA(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
    ::PostMessageA(modal, WM_COMMAND, IDOK, 0);
  };
}

std::string settings_text(const std::string& menc, const std::string& lav,
                          const std::string& filter) {
  return "mencpath=" + menc + "\r\nlavparam=" + lav + "\r\nmfilter=" + filter + "\r\n";
}

Win32WindowTest::Win32WindowTest() {
  // Must come before start(), so that the program's settings land in the scratch folder.
  char saved[MAX_PATH * 2] = {};
  saved_appdata_.assign(saved, ::GetEnvironmentVariableA("APPDATA", saved, sizeof saved));
  ::SetEnvironmentVariableA("APPDATA", dir.path().string().c_str());
  std::filesystem::create_directory(dir.file("KOBL"));  // for settings written ahead
}

Win32WindowTest::~Win32WindowTest() {
  // A worker talks to the window through its messages until it ends.
  pump_until([&] { return !state.encoding.worker_active(); }, 60000);
  // Goes before the checks and before APPDATA is restored, so whatever the window does as it goes
  // still meets the scratch folder.
  form.reset();
  EXPECT_TRUE(modals.unexpected().empty())
      << "unexpected modal window: " << modals.unexpected().front().caption << ": "
      << modals.unexpected().front().text;
  EXPECT_TRUE(modals.idle()) << "an expected modal window never showed";
  ::SetEnvironmentVariableA("APPDATA", saved_appdata_.c_str());
}

void Win32WindowTest::start(const std::vector<std::string>& args) {
  build();
  form->start_up(args);
  form->show();
  pump();
  // press() and type() send to the focus window, so the form has to be active from the start.
  ASSERT_EQ(::GetActiveWindow(), form->handle());
}

// Empties the queue, then sleeps until a message comes or 5 ms pass, so a condition set by another
// thread is noticed soon too. The condition is tested before the deadline, and one that already
// holds returns true without pumping.
bool Win32WindowTest::pump_until(const std::function<bool()>& done, int milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    MSG message;
    while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      // The form looks at each message first, for its accelerators and dialog keys; what it takes
      // must not be dispatched again.
      if (form && form->translate(message)) continue;
      ::TranslateMessage(&message);
      ::DispatchMessageA(&message);
    }
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
  return true;
}

void Win32WindowTest::pump(int milliseconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  // The extra second keeps the time limit from ending the loop before the condition does.
  pump_until([&] { return std::chrono::steady_clock::now() > until; }, milliseconds + 1000);
}

// The modifier is held in the thread's key state, which the accelerators
// and the dialog keys read; the message's own bits are not enough.
void Win32WindowTest::press(UINT key, UINT modifier) {
  BYTE keys[256] = {};
  ::GetKeyboardState(keys);
  // The high bit marks a key as held down.
  if (modifier) keys[modifier] = 0x80;
  ::SetKeyboardState(keys);
  const bool alt = modifier == VK_MENU;
  // Bit 29 says that Alt is held. The key-up message adds bits 30 and 31, for a key that was down
  // and is now released.
  const LPARAM context = alt ? 1 << 29 : 0;
  HWND target = ::GetFocus();
  ::PostMessageA(target, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, key, 1 | context);
  ::PostMessageA(target, alt ? WM_SYSKEYUP : WM_KEYUP, key, 1 | context | 3u << 30);
  // The posted keys are handled here, so the modifier may be let go only afterwards.
  pump();
  if (modifier) keys[modifier] = 0;
  ::SetKeyboardState(keys);
}

// The cast to BYTE keeps characters above 0x7F from being sign-extended: 0xFC stays 252 and does
// not become -4.
void Win32WindowTest::type(char character) {
  ::PostMessageA(::GetFocus(), WM_CHAR, static_cast<BYTE>(character), 1);
  pump(5);
}

void Win32WindowTest::click_at(HWND control, int x, int y) {
  ::PostMessageA(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  ::PostMessageA(control, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  pump();
}

// What the screen shows in the control's client area, read back with BitBlt
// from the window's own DC: under wine's null driver the desktop's DC reads
// black, while the window's surface holds what its controls drew.
std::vector<COLORREF> Win32WindowTest::screen_area(HWND control, RECT& area) {
  ::RedrawWindow(form->handle(), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_ERASE);
  ::GetClientRect(control, &area);
  ::InflateRect(&area, 1, 1);  // the border too
  // After the inflation the area begins at (-1, -1) in the control; the copy needs that corner in
  // the form's coordinates.
  POINT origin{area.left, area.top};
  ::MapWindowPoints(control, form->handle(), &origin, 1);
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  BITMAPINFO format{};
  // The negative height puts the top row first, and 32 bits a pixel leave no padding between rows,
  // so pixel (x, y) is at y * width + x.
  format.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP copy = ::CreateDIBSection(nullptr, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC screen = ::GetDC(form->handle());
  HDC memory = ::CreateCompatibleDC(screen);
  HGDIOBJ old = ::SelectObject(memory, copy);
  ::BitBlt(memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY);
  ::GdiFlush();
  // GdiFlush has finished the queued drawing, so the bits can be read directly.
  std::vector<COLORREF> pixels;
  for (int i = 0; i < width * height; ++i) {
    const DWORD pixel = static_cast<const DWORD*>(bits)[i];
    // The bitmap keeps red in the high byte and COLORREF in the low one: 0x00FF8000 becomes
    // RGB(255, 128, 0), which is 0x000080FF.
    pixels.push_back(RGB(pixel >> 16 & 0xFF, pixel >> 8 & 0xFF, pixel & 0xFF));
  }
  ::SelectObject(memory, old);
  ::DeleteDC(memory);
  ::ReleaseDC(form->handle(), screen);
  ::DeleteObject(copy);
  return pixels;
}

COLORREF Win32WindowTest::screen_pixel(HWND control, int x, int y) {
  RECT area;
  const std::vector<COLORREF> pixels = screen_area(control, area);
  const int width = area.right - area.left;
  // x and y are client coordinates, and the area starts one pixel before them: for a client width
  // of 10 the row is 12 wide and (0, 0) is at index 13. at() throws for an index past the end.
  return pixels.at(static_cast<std::size_t>((y - area.top) * width + x - area.left));
}

int Win32WindowTest::count_pixels(HWND control, const std::function<bool(COLORREF)>& match) {
  RECT area;
  const std::vector<COLORREF> pixels = screen_area(control, area);
  const int width = area.right - area.left;
  int count = 0;
  // Leaves out the outermost pixel on each side, which is what the inflation added.
  for (int y = 1; y < area.bottom - area.top - 1; ++y)  // inside the border
    for (int x = 1; x < width - 1; ++x)
      count += match(pixels[static_cast<std::size_t>(y * width + x)]);
  return count;
}

bool Win32WindowTest::settings_exist() const { return std::filesystem::exists(settings_file()); }

std::string Win32WindowTest::write_ecl(const std::string& name, int count,
                                       const std::string& extra) {
  std::string text = "[general]\nversion=1\n";
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i + 1);
    // `extra` is added to each item as it is, so it has to bring its own line ends.
    text += "[item" + n + "]\nname=" + dir.file("source" + n + ".avi") +
            "\nvid_file=" + dir.file("out" + n + ".m2v") + "\nencode_last=5\ngop_m=3\n" + extra;
  }
  write_file(dir.file(name), text);
  return dir.file(name);
}

// A RECT is laid out as two POINTs, so both corners are mapped from the screen to the parent in
// one call; the size is then their difference.
Box place_in_parent(HWND control) {
  RECT place;
  ::GetWindowRect(control, &place);
  ::MapWindowPoints(nullptr, ::GetParent(control), reinterpret_cast<POINT*>(&place), 2);
  return {place.left, place.top, place.right - place.left, place.bottom - place.top};
}

}  // namespace kobl::test
