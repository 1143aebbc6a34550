#pragma once
// The main window on the Win32 API: the two path fields with their
// open-file pictures, the two option fields, the start picture, the command
// log, the status line and the frame field. It carries the core's display
// operations, like the Qt window of the Linux build.

#include <windows.h>

#include <array>
#include <optional>
#include <string>

#include "app/form_design.h"
#include "app/state.h"
#include "app/window_core.h"
#include "window_win32/open_dialog.h"

// One of the action list's actions: what the form designer stores of it.
struct TAction {
  const char* caption;
  WORD shortcut;  // 16384 (Ctrl) + the key code; 0 for none
  int command;    // the WM_COMMAND identifier that runs it
};

class TForm1 : public kobl::WindowCore {
 public:
  // Builds the window, hidden, with its designed texts, then attaches the
  // change handlers, so that building runs none of them.
  explicit TForm1(kobl::AppState& state);
  ~TForm1() override;
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // Shows the window at its place, the focus in e_ecl.
  void show();
  // Closes the window as FileExit1 does, unless it is closed already.
  void close();
  bool closed() const { return handle_ == nullptr; }
  HWND handle() const { return handle_; }
  int dpi() const { return dpi_; }

  // The message loop of the program, until the window is closed.
  void run_message_loop();
  // The loop's filter before dispatching: the action list's keys, then the
  // dialog keys (Tab, Enter, Space). True when the message was used.
  bool translate(MSG& message);

  // The hover hint of a control; empty when it has none.
  std::string hint(HWND control) const;
  // The text colour of e_menc, black or red.
  COLORREF encoder_colour() const { return encoder_colour_; }

  HWND e_ecl = nullptr;
  HWND b_start = nullptr;
  HWND b_ecl = nullptr;
  HWND e_menc = nullptr;
  HWND b_settings = nullptr;
  HACCEL ActionList1 = nullptr;  // the keys of the three actions
  TAction FileOpen1;
  TAction FileOpen2;
  HWND Memo1 = nullptr;
  HWND Image1 = nullptr;
  HWND Image2 = nullptr;
  HWND Image3 = nullptr;
  HWND info = nullptr;
  TAction FileExit1;
  HWND exitbtn = nullptr;
  HWND frames = nullptr;
  HWND libav = nullptr;
  HWND filter = nullptr;

  void Image2Click();
  void Image3Click();

 protected:
  // What the core asks of the window (unit1_display.cpp): MessageBoxA,
  // BN_CLICKED, START, the colour of e_menc, a posted message for the
  // hand-over (unit1_messages.cpp),
  void show_box(const std::string& text, const std::string& caption) override;
  void show_error_box(const std::string& message) override;
  void click_exit() override;
  void enable_start(bool enabled) override;
  void show_encoder_found(bool found) override;
  void wake_window_thread() override;
  // and the edit controls' ANSI texts.
  std::string field_bytes(kobl::Field field) const override;
  void put_field_bytes(kobl::Field field, const std::string& bytes) override;
  void put_status(const std::string& text,
                  const std::optional<kobl::StatusProgress>& progress) override;
  void put_frames(const std::string& text) override;
  void add_log_line(const std::string& line) override;

 private:
  // Building (unit1.cpp).
  void create_window();
  void create_controls();
  void create_action_list();
  void apply_dpi(int dpi);
  // Sends the click notification that a click on the button would send.
  void click(HWND button);
  void run_action(const TAction& action);

  // Messages (unit1_messages.cpp).
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l);
  static LRESULT CALLBACK log_procedure(HWND log, UINT message, WPARAM w, LPARAM l, UINT_PTR,
                                        DWORD_PTR);
  LRESULT on_message(UINT message, WPARAM w, LPARAM l);
  void on_command(int id, int code);
  LRESULT on_field_colour(HDC dc, HWND field);
  void on_draw_picture(const DRAWITEMSTRUCT& item);
  void on_activate(bool active);
  LRESULT on_end_session(bool ending);
  void on_dpi_changed(int dpi, const RECT& suggested);
  void on_destroy();
  std::array<HWND, 4> saved_fields() const {
    return {e_ecl, e_menc, libav, filter};  // in the order of kobl::Field
  }

  HWND handle_ = nullptr;
  HWND calls_window_ = nullptr;  // the window's handle, kept for other threads
  int dpi_ = 96;
  bool handlers_attached_ = false;
  HFONT font_ = nullptr;
  HBRUSH grey_brush_ = nullptr;
  HBITMAP browse_picture_ = nullptr;
  HBITMAP start_picture_ = nullptr;
  HWND tooltips_ = nullptr;
  HWND last_focus_ = nullptr;  // given back when the window is activated again
  COLORREF encoder_colour_;
  kobl::window_win32::OpenDialog ecl_dialog_;  // one dialog of its own per action
  kobl::window_win32::OpenDialog menc_dialog_;
};
