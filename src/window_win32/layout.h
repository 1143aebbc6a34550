#pragma once
// The window as the form designer describes it: every control's identifier,
// class, style, place at 96 dpi, designed text and hint, in the Tab order
// (which is also the order from top to bottom: pictures lie beneath).

#include <windows.h>

#include <span>

#include "window_win32/form_parts.h"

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

struct ControlDesign {
  HWND TForm1::*field;
  int id;
  const char* window_class;
  DWORD style;
  Place place;
  const char* text;
  const char* hint;  // null: none
};

inline constexpr int client_width = 399;
inline constexpr int client_height = 167;
inline constexpr int window_left = 412;
inline constexpr int window_top = 308;
inline constexpr DWORD window_style =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;

// Every control of the window, in the Tab order, pictures and hidden buttons
// last.
std::span<const ControlDesign> control_designs();

}  // namespace kobl::window_win32
