// The window procedure: each message to a small function of its own.

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include "window_win32/form_parts.h"
#include "window_win32/layout.h"
#include "window_win32/unit1.h"

namespace win = kobl::window_win32;

namespace {

// Worker calls wait in the window's queue for this message.
constexpr UINT run_calls_message = WM_APP + 1;
#ifndef WM_DPICHANGED
constexpr UINT WM_DPICHANGED = 0x02E0;
#endif

}  // namespace

LRESULT CALLBACK TForm1::window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    auto* form = static_cast<TForm1*>(reinterpret_cast<CREATESTRUCTA*>(l)->lpCreateParams);
    form->handle_ = form->calls_window_ = window;
    ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto* form = reinterpret_cast<TForm1*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
  if (!form) return ::DefWindowProcA(window, message, w, l);
  if (message == WM_NCDESTROY) {
    ::SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    form->handle_ = nullptr;
  }
  return form->on_message(message, w, l);
}

LRESULT TForm1::on_message(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_COMMAND: on_command(LOWORD(w), HIWORD(w)); return 0;
    case WM_CTLCOLOREDIT:
      return on_field_colour(reinterpret_cast<HDC>(w), reinterpret_cast<HWND>(l));
    case WM_DRAWITEM: on_draw_picture(*reinterpret_cast<DRAWITEMSTRUCT*>(l)); return TRUE;
    case WM_ACTIVATE: on_activate(LOWORD(w) != WA_INACTIVE && !HIWORD(w)); return 0;
    case WM_DPICHANGED: on_dpi_changed(HIWORD(w), *reinterpret_cast<RECT*>(l)); return 0;
    case WM_CLOSE: close(); return 0;
    case WM_QUERYENDSESSION: return TRUE;  // a log-off or shut-down may go on: we end cleanly
    case WM_ENDSESSION: return on_end_session(w != FALSE);
    case WM_DESTROY: on_destroy(); return 0;
    case run_calls_message: run_pending_calls(); return 0;
    default: return ::DefWindowProcA(calls_window_, message, w, l);
  }
}

// The system ends the program once this returns: the batch is stopped, its
// output removed and the script put back first.
LRESULT TForm1::on_end_session(bool ending) {
  if (ending) end_session();
  return 0;
}

// Clicks, the action list's keys and the fields' change notifications.
// IDOK and IDCANCEL, which Enter and Escape send from a field, do nothing.
void TForm1::on_command(int id, int code) {
  if (code == EN_CHANGE && !handlers_attached_) return;
  switch (id) {
    case win::id_Image1: return b_startClick();
    case win::id_Image2: return Image2Click();
    case win::id_Image3: return Image3Click();
    case win::id_b_start: return b_startClick();
    case win::id_b_ecl: return run_action(FileOpen1);
    case win::id_b_settings: return run_action(FileOpen2);
    case win::id_exitbtn: return code == BN_CLICKED ? run_action(FileExit1) : click(exitbtn);
    case win::id_FileOpen1: return run_action(FileOpen1);
    case win::id_FileOpen2: return run_action(FileOpen2);
    case win::id_FileExit1: return run_action(FileExit1);
    case win::id_e_ecl:
    case win::id_libav:
    case win::id_filter: return code == EN_CHANGE ? saved_field_changed() : void();
    case win::id_e_menc: return code == EN_CHANGE ? e_mencChange() : void();
    default: return;
  }
}

// Grey fields; the encoder path black or red, the log black, the others in
// the system's window-text colour.
LRESULT TForm1::on_field_colour(HDC dc, HWND field) {
  COLORREF text = ::GetSysColor(COLOR_WINDOWTEXT);
  if (field == e_menc) text = encoder_colour_;
  if (field == Memo1) text = win::black;
  ::SetTextColor(dc, text);
  ::SetBkColor(dc, win::field_grey);
  return reinterpret_cast<LRESULT>(grey_brush_);
}

void TForm1::on_draw_picture(const DRAWITEMSTRUCT& item) {
  HBITMAP picture = item.hwndItem == Image1 ? start_picture_ : browse_picture_;
  win::draw_picture(item.hDC, item.rcItem, picture, dpi_);
}

// The control that had the focus gets it back, also after a file dialog.
void TForm1::on_activate(bool active) {
  HWND focus = ::GetFocus();
  if (!active && focus && ::IsChild(handle_, focus)) last_focus_ = focus;
  if (active) ::SetFocus(last_focus_ ? last_focus_ : e_ecl);
}

void TForm1::on_dpi_changed(int dpi, const RECT& suggested) {
  apply_dpi(dpi);
  ::SetWindowPos(handle_, nullptr, suggested.left, suggested.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm1::on_destroy() { begin_closing(); }

// The handle stays valid for other threads until the window is destroyed;
// a message to a destroyed window is lost, and its caller is answered by the
// close.
void TForm1::wake_window_thread() { ::PostMessageA(calls_window_, run_calls_message, 0, 0); }

// Tab leaves the log for the next control instead of going into its text.
LRESULT CALLBACK TForm1::log_procedure(HWND log, UINT message, WPARAM w, LPARAM l, UINT_PTR,
                                       DWORD_PTR) {
  LRESULT result = ::DefSubclassProc(log, message, w, l);
  const auto* key = reinterpret_cast<const MSG*>(l);
  if (message == WM_GETDLGCODE && key && key->message == WM_KEYDOWN && key->wParam == VK_TAB)
    result &= ~(DLGC_WANTALLKEYS | DLGC_WANTTAB);
  return result;
}

void TForm1::run_message_loop() {
  MSG message;
  while (!closed() && ::GetMessageA(&message, nullptr, 0, 0) > 0) {
    if (translate(message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageA(&message);
  }
}

bool TForm1::translate(MSG& message) {
  if (closed()) return false;
  return ::TranslateAcceleratorA(handle_, ActionList1, &message) ||
         ::IsDialogMessageA(handle_, &message);
}
