#pragma once
// The building blocks of the main window: layout scaled by dpi, the look of
// its fields, the controls and their texts, the hints and the boxes.

#include <windows.h>

#include <string>

#include "app/form_design.h"

namespace kobl::window_win32 {

inline constexpr COLORREF field_grey = RGB(160, 160, 164);
inline constexpr COLORREF missing_file_red = RGB(255, 0, 0);
inline constexpr COLORREF black = RGB(0, 0, 0);

// Layout figures are pixels at 96 dots per inch.
inline int scaled(int length, int dpi) { return MulDiv(length, dpi, 96); }

using design::Place;

// The dpi of the screen the window is on (the system's before it exists).
int current_dpi(HWND window);

// Tahoma 8 pt (11 pixels at 96 dpi), single-byte ANSI character set.
HFONT make_form_font(int dpi);

// A child control with the given class, style and designed text.
HWND make_control(HWND parent, int id, const char* window_class, DWORD style, const char* text);
void place_control(HWND control, const Place& place, int dpi);

// The hover hints of the window's controls.
HWND make_tooltips(HWND parent);
void add_hint(HWND tooltips, HWND parent, HWND control, const char* hint);
// The hint a control shows; empty when it has none.
std::string hint_of(HWND tooltips, HWND parent, HWND control);

// Texts are bytes in the system's ANSI code page, as the core keeps them.
std::string window_text(HWND window);
// Sets the text; setting the text the field already holds is no change and
// sends no change notification. True when the text changed.
bool replace_text(HWND field, const std::string& text);
// Adds `line` as the new last line of a multi-line edit, leaving a user's
// selection alone while the log has the focus.
void append_line(HWND log, const std::string& line);

// The application's modal box with one OK button, owned by no window: it
// disables every window of the thread until it is closed.
void show_box(const std::string& text, const std::string& caption, UINT icon = 0);
// The error box of a handler or the start-up: caption "KOBL", the message.
void show_error(const std::string& message);

// A picture resource drawn at its natural size (scaled by dpi) at the
// top-left corner of `area`, the rest of the area black.
void draw_picture(HDC dc, const RECT& area, HBITMAP picture, int dpi);

}  // namespace kobl::window_win32
