#pragma once
// What the Win32 window makes of the form's design: every control's
// identifier, window class and style.

#include <windows.h>

#include "app/form_design.h"

class TForm1;

namespace kobl::window_win32 {

enum ControlId : int {
  id_e_ecl = 100,  // above IDOK and IDCANCEL, which the dialog keys send
  id_e_menc,
  id_Memo1,
  id_info,
  id_exitbtn,
  id_frames,
  id_libav,
  id_filter,
  id_Image2,
  id_Image3,
  id_Image1,
  id_b_start,
  id_b_ecl,
  id_b_settings,
  id_FileOpen1 = 200,
  id_FileOpen2,
  id_FileExit1,
};

struct ControlKind {
  design::Control control;
  HWND TForm1::*field;
  int id;
  const char* window_class;
  DWORD style;  // WS_TABSTOP comes from the design
};

inline constexpr DWORD window_style =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;

const ControlKind& kind_of(design::Control control);

}  // namespace kobl::window_win32
