/*
 * Wraps the Win32 calls with which the main window makes, places, reads and draws its controls.
 * Lengths are scaled by a dpi that the caller passes in, since nothing here remembers one; after a
 * change the caller places the controls and makes the font again. A hint is filed under the pair
 * of parent and control, so adding and reading it must name the same two handles. Texts are read
 * and written whole, and both the comparison before a change and the log's line breaks build on
 * that.
 */
#include "window_win32/form_parts.h"

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <vector>

namespace kobl::window_win32 {

// GetDpiForWindow (Windows 10) knows the window's own monitor; before it,
// the system's dpi is all there is.
int current_dpi(HWND window) {
  using DpiForWindow = UINT(WINAPI*)(HWND);
  // Looked up once at run time, so the program still loads where user32.dll lacks the function;
  // the pointer is then null and the system's dpi is used.
  static const auto dpi_for_window = reinterpret_cast<DpiForWindow>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleA("user32.dll"), "GetDpiForWindow")));
  if (window && dpi_for_window) {
    if (const UINT dpi = dpi_for_window(window)) return static_cast<int>(dpi);
  }
  HDC screen = ::GetDC(nullptr);
  const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
  ::ReleaseDC(nullptr, screen);
  // 96 makes scaled() return lengths unchanged.
  return dpi > 0 ? dpi : 96;
}

HFONT make_form_font(int dpi) {
  // A negative height asks for the height of the characters without the internal leading. At 96
  // dpi MulDiv rounds 10.67 to 11, at 144 dpi it gives 16. The caller owns the font and must
  // delete it.
  return ::CreateFontA(-MulDiv(8, dpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_SWISS, "Tahoma");
}

HWND make_control(HWND parent, int id, const char* window_class, DWORD style, const char* text) {
  // Made without position or size, which place_control sets later. For a child window the menu
  // argument carries the identifier that comes back in WM_COMMAND.
  return ::CreateWindowExA(0, window_class, text, style, 0, 0, 0, 0, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           ::GetModuleHandleA(nullptr), nullptr);
}

void place_control(HWND control, const Place& place, int dpi) {
  ::SetWindowPos(control, nullptr, scaled(place.left, dpi), scaled(place.top, dpi),
                 scaled(place.width, dpi), scaled(place.height, dpi),
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

HWND make_tooltips(HWND parent) {
  HWND tooltips = ::CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr,
                                    WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, parent, nullptr,
                                    ::GetModuleHandleA(nullptr), nullptr);
  ::SendMessageA(tooltips, TTM_SETMAXTIPWIDTH, 0, 400);  // long hints wrap
  return tooltips;
}

namespace {

TOOLINFOA tool_of(HWND parent, HWND control) {
  TOOLINFOA tool{};
  tool.cbSize = sizeof tool;
  // The control's handle serves as the tool's identifier, and the tooltip window subclasses the
  // control to see its mouse messages, so the parent relays none.
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = parent;
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  return tool;
}

}  // namespace

void add_hint(HWND tooltips, HWND parent, HWND control, const char* hint) {
  TOOLINFOA tool = tool_of(parent, control);
  tool.lpszText = const_cast<char*>(hint);
  ::SendMessageA(tooltips, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
}

// The wide query: the ANSI one stops at 80 characters.
std::string hint_of(HWND tooltips, HWND parent, HWND control) {
  // Zero-filled, so a control without a hint yields an empty string.
  std::vector<wchar_t> wide(1024, L'\0');
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = parent;
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  tool.lpszText = wide.data();
  ::SendMessageW(tooltips, TTM_GETTEXTW, wide.size(), reinterpret_cast<LPARAM>(&tool));
  std::vector<char> text(wide.size() * 2, '\0');
  ::WideCharToMultiByte(CP_ACP, 0, wide.data(), -1, text.data(), static_cast<int>(text.size()),
                        nullptr, nullptr);
  return text.data();
}

std::string window_text(HWND window) {
  // One more for the terminating zero that GetWindowTextA writes. The resize then cuts the string
  // to the bytes really copied, as the reported length may be too large.
  std::string text(static_cast<std::size_t>(::GetWindowTextLengthA(window)) + 1, '\0');
  text.resize(static_cast<std::size_t>(
      ::GetWindowTextA(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

bool replace_text(HWND field, const std::string& text) {
  if (window_text(field) == text) return false;
  ::SetWindowTextA(field, text.c_str());
  return true;
}

void append_line(HWND log, const std::string& line) {
  DWORD start = 0;
  DWORD end = 0;
  ::SendMessageA(log, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  // An empty selection at the very end makes EM_REPLACESEL insert there instead of overwriting.
  // The break goes before the line and only into a log with text: "a" and then "b" give "a\r\nb",
  // with no empty line at either end.
  const int length = ::GetWindowTextLengthA(log);
  ::SendMessageA(log, EM_SETSEL, length, length);
  const std::string added = length == 0 ? line : "\r\n" + line;
  ::SendMessageA(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(added.c_str()));
  // Otherwise the caret stays at the end, which keeps the new line in view.
  if (::GetFocus() == log) ::SendMessageA(log, EM_SETSEL, start, end);
}

void show_box(const std::string& text, const std::string& caption, UINT icon) {
  ::MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_TASKMODAL | icon);
}

void show_error(const std::string& message) { show_box(message, "KOBL", MB_ICONERROR); }

void draw_picture(HDC dc, const RECT& area, HBITMAP picture, int dpi) {
  ::FillRect(dc, &area, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
  BITMAP size{};
  // With a null bitmap this fails and the area stays black.
  if (!::GetObjectA(picture, sizeof size, &size)) return;
  HDC source = ::CreateCompatibleDC(dc);
  // The old object goes back before DeleteDC, since a bitmap can be selected into only one device
  // context at a time and the next drawing needs it free.
  HGDIOBJ old = ::SelectObject(source, picture);
  // Whole pixels, so that the faces' edges stay sharp at any scale.
  ::SetStretchBltMode(dc, COLORONCOLOR);
  ::StretchBlt(dc, area.left, area.top, scaled(size.bmWidth, dpi), scaled(size.bmHeight, dpi),
               source, 0, 0, size.bmWidth, size.bmHeight, SRCCOPY);
  ::SelectObject(source, old);
  ::DeleteDC(source);
}

}  // namespace kobl::window_win32
