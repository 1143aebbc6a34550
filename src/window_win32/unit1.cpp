/*
 * Builds the main window from the form's design and carries out its actions. The constructor makes
 * brush and pictures, then the window, the controls and the accelerator table, and last sizes
 * everything for the dpi; each control's handle lands in the field that its layout row names,
 * where the later steps find it. Shortcuts and simulated clicks both arrive as WM_COMMAND with an
 * identifier. A chosen file goes from the dialog to the core, and closing means destroying the
 * window.
 */
#include "window_win32/unit1.h"

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <stdexcept>

#include "app/settings.h"
#include "window_win32/form_parts.h"
#include "window_win32/layout.h"
#include "window_win32/resource_ids.h"

namespace design = kobl::design;
namespace win = kobl::window_win32;

namespace {

constexpr WORD ctrl_flag = 16384;  // as the form designer stores Ctrl in a shortcut

const char* const window_class_name = "TForm1";

TAction action(const design::ActionDesign& design, int command) {
  // The key sits in the low byte with the Ctrl flag above it: 'O' (79) would give 16384 + 79 =
  // 16463. Zero means no shortcut.
  const auto shortcut = static_cast<WORD>(design.ctrl_key ? ctrl_flag + design.ctrl_key : 0);
  return {design.caption, shortcut, command};
}

HBITMAP load_picture(int id) {
  // Sizes of 0 without LR_DEFAULTSIZE load the picture at its own size. The handle is not shared,
  // so the destructor deletes it.
  return static_cast<HBITMAP>(::LoadImageA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id),
                                           IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
}

}  // namespace

TForm1::TForm1(kobl::AppState& state)
    : kobl::WindowCore(state),
      FileOpen1(action(design::FileOpen1, win::id_FileOpen1)),
      FileOpen2(action(design::FileOpen2, win::id_FileOpen2)),
      FileExit1(action(design::FileExit1, win::id_FileExit1)),
      encoder_colour_(::GetSysColor(COLOR_WINDOWTEXT)) {
  grey_brush_ = ::CreateSolidBrush(win::field_grey);
  browse_picture_ = load_picture(KOBL_BROWSE_BITMAP);
  start_picture_ = load_picture(KOBL_START_BITMAP);
  create_window();
  create_controls();
  create_action_list();
  // Needs the window and all controls, as it places each one and gives it the font.
  apply_dpi(win::current_dpi(handle_));
  // Set last, so the flag is still false during any notification that the building above sends.
  handlers_attached_ = true;
}

TForm1::~TForm1() {
  // The window goes first, so that no control still uses the font or brush when they are deleted.
  close();
  ::DestroyAcceleratorTable(ActionList1);
  for (HGDIOBJ object :
       {static_cast<HGDIOBJ>(font_), static_cast<HGDIOBJ>(grey_brush_),
        static_cast<HGDIOBJ>(browse_picture_), static_cast<HGDIOBJ>(start_picture_)})
    if (object) ::DeleteObject(object);
}

void TForm1::create_window() {
  WNDCLASSEXA window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &TForm1::window_procedure;
  window_class.hInstance = ::GetModuleHandleA(nullptr);
  window_class.hIcon = ::LoadIconA(window_class.hInstance, MAKEINTRESOURCEA(KOBL_ICON));
  window_class.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
  window_class.hbrBackground = static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH));
  window_class.lpszClassName = window_class_name;
  ::RegisterClassExA(&window_class);  // fails harmlessly for a second window
  // No window exists yet, so the position uses the system's dpi. The size of 0 is replaced in
  // apply_dpi, which leaves the position alone.
  const int dpi = win::current_dpi(nullptr);
  ::CreateWindowExA(0, window_class_name, design::window_title, win::window_style,
                    win::scaled(design::window_left, dpi), win::scaled(design::window_top, dpi), 0,
                    0, nullptr, nullptr, window_class.hInstance, this);
  // The result of CreateWindowExA is not stored: handle_ has to be set during that call, for which
  // `this` is passed along.
  if (!handle_) throw std::runtime_error("The window could not be made.");
}

void TForm1::create_controls() {
  // Registers the common control classes, the tooltip's among them, before make_tooltips needs
  // one.
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
  ::InitCommonControlsEx(&controls);
  tooltips_ = win::make_tooltips(handle_);
  for (const design::ControlDesign& look : design::control_designs()) {
    const win::ControlKind& kind = win::kind_of(look.control);
    const DWORD style = kind.style | (look.tab_stop ? WS_TABSTOP : 0);
    HWND control = win::make_control(handle_, kind.id, kind.window_class, style, look.text);
    // A pointer to member picks the field, so the handles used after the loop are valid only once
    // it has run.
    this->*kind.field = control;
    if (look.hint) win::add_hint(tooltips_, handle_, control, look.hint);
  }
  // The log is never cleared: no limit below the system's.
  ::SendMessageA(Memo1, EM_SETLIMITTEXT, 0, 0);
  // What the settings file holds is read back whole.
  for (HWND saved : {e_menc, libav, filter})
    ::SendMessageA(saved, EM_SETLIMITTEXT, kobl::max_setting_length, 0);
  ::SetWindowSubclass(Memo1, &TForm1::log_procedure, 0, 0);
}

// The actions' shortcuts, and the mnemonic of the exit caption, which clicks
// exitbtn although the button is out of sight.
void TForm1::create_action_list() {
  std::vector<ACCEL> keys;
  for (const TAction* action : {&FileOpen1, &FileOpen2, &FileExit1}) {
    if (!action->shortcut) continue;
    const BYTE flags = FVIRTKEY | (action->shortcut & ctrl_flag ? FCONTROL : 0);
    // The low byte gives back the virtual key, so 16463 becomes 79 with FCONTROL.
    keys.push_back(
        {flags, static_cast<WORD>(action->shortcut & 0xFF), static_cast<WORD>(action->command)});
  }
  // Also keeps the table from being empty, which CreateAcceleratorTableA does not accept.
  keys.push_back({FVIRTKEY | FALT, 'B', win::id_exitbtn});
  ActionList1 = ::CreateAcceleratorTableA(keys.data(), static_cast<int>(keys.size()));
}

// Places, sizes and the font follow the screen's dpi; the client area stays
// 399 x 167 pixels at 96 dpi.
void TForm1::apply_dpi(int dpi) {
  dpi_ = dpi;
  // The old font is deleted only after every control has the new one, because WM_SETFONT does not
  // copy it and a control would draw with a dead handle.
  HFONT old_font = font_;
  font_ = win::make_form_font(dpi);
  for (const design::ControlDesign& look : design::control_designs()) {
    HWND control = this->*win::kind_of(look.control).field;
    win::place_control(control, look.place, dpi);
    ::SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
  }
  if (old_font) ::DeleteObject(old_font);
  // The design gives the client area, and AdjustWindowRectEx adds frame and caption. At 144 dpi
  // the client area becomes 599 x 251, halves rounded up.
  RECT frame{0, 0, win::scaled(design::client_width, dpi), win::scaled(design::client_height, dpi)};
  ::AdjustWindowRectEx(&frame, win::window_style, FALSE, 0);
  ::SetWindowPos(handle_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm1::show() {
  ::ShowWindow(handle_, SW_SHOWNORMAL);
  ::UpdateWindow(handle_);
  ::SetFocus(e_ecl);  // the first in the Tab order
}

void TForm1::close() {
  if (handle_) ::DestroyWindow(handle_);
}

std::string TForm1::hint(HWND control) const { return win::hint_of(tooltips_, handle_, control); }

// Sends what a real click would send, so it also works for a hidden button, and returns once the
// command is handled.
void TForm1::click(HWND button) {
  ::SendMessageA(handle_, WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(button), BN_CLICKED),
                 reinterpret_cast<LPARAM>(button));
}

// Actions are told apart by address, so the caller must pass the member itself; a copy would match
// nothing. A cancelled dialog changes nothing in the core.
void TForm1::run_action(const TAction& action) {
  if (&action == &FileOpen1 && ecl_dialog_.run(handle_)) ecl_file_chosen(ecl_dialog_.path());
  if (&action == &FileOpen2 && menc_dialog_.run(handle_)) encoder_chosen(menc_dialog_.path());
  if (&action == &FileExit1) close();
}
