#pragma once
// The Win32 main window on a scratch settings folder, driven through its own
// message loop, and a driver that finds the modal boxes and dialogs that the
// window opens among the thread's windows and answers them.

#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "window_win32/unit1.h"

namespace kobl::test {

// What a modal window showed when it was found.
struct ModalSeen {
  std::string kind;      // "box" or "dialog"
  std::string caption;   // the title bar
  std::string text;      // a box's text; a dialog's file name field
  int buttons = 0;       // a box's button count
  HWND owner = nullptr;  // the window that owns it
};

// Answers each modal window that shows with the next queued action, from a
// timer that the modal window's own loop runs. A modal window with no action
// left is recorded as unexpected and closed, as is one that stays open.
class ModalDriver {
 public:
  using Action = std::function<void(HWND modal)>;
  ModalDriver();
  ~ModalDriver();
  void then(Action action) { actions_.push_back(std::move(action)); }
  const std::vector<ModalSeen>& seen() const { return seen_; }
  const std::vector<ModalSeen>& unexpected() const { return unexpected_; }
  bool idle() const { return actions_.empty(); }

  static Action press_ok();
  static Action cancel();
  // Types the path into the dialog's file name field and presses OK.
  static Action choose(const std::string& path);

 private:
  static void CALLBACK on_timer(HWND, UINT, UINT_PTR, DWORD);
  void poll();
  UINT_PTR timer_ = 0;
  std::deque<Action> actions_;
  HWND answered_ = nullptr;  // still open after its answer
  int polls_since_answer_ = 0;
  std::vector<ModalSeen> seen_;
  std::vector<ModalSeen> unexpected_;
};

// The modal window of this thread that shows now, if any.
HWND find_modal();
ModalSeen describe_modal(HWND modal);

std::string settings_text(const std::string& menc, const std::string& lav,
                          const std::string& filter);

class Win32WindowTest : public ::testing::Test {
 protected:
  Win32WindowTest();
  ~Win32WindowTest() override;

  void build() { form = std::make_unique<TForm1>(state); }
  // Builds the window, runs the start-up and shows the window.
  void start(const std::vector<std::string>& args = {});

  // Serves the window's messages (through its filter, as the program's loop
  // does) until `done` or the time is up; false when the time ran out.
  bool pump_until(const std::function<bool()>& done, int milliseconds = 20000);
  void pump(int milliseconds = 50);

  // A key pressed and released on the control that has the focus, with the
  // modifier key (VK_CONTROL, VK_MENU) held. Served before returning.
  void press(UINT key, UINT modifier = 0);
  // Characters typed into the control that has the focus, each served.
  void type(char character);
  // A left click at a point of the control's client area.
  void click_at(HWND control, int x = 1, int y = 1);

  // The control's client area and border as the screen shows them, row by
  // row; `area` tells their place in client coordinates.
  std::vector<COLORREF> screen_area(HWND control, RECT& area);
  // A pixel as the screen shows it, at a point of the control's client area.
  COLORREF screen_pixel(HWND control, int x, int y);
  // Counts the pixels of the control's client area that `match`.
  int count_pixels(HWND control, const std::function<bool(COLORREF)>& match);

  std::string settings_file() const { return dir.file("KOBL\\KOBL_Settings.txt"); }
  bool settings_exist() const;
  std::string write_ecl(const std::string& name, int count, const std::string& extra = "");

  TempDir dir;
  AppState state;
  std::unique_ptr<TForm1> form;
  ModalDriver modals;

 private:
  std::string saved_appdata_;
};

// A control's left, top, width and height in its parent's client area.
using Box = std::array<long, 4>;
Box place_in_parent(HWND control);
std::string text_of(HWND window);

}  // namespace kobl::test
