#include "window_win32/open_dialog.h"

#include <windows.h>
// After windows.h, which it needs.
#include <commdlg.h>

namespace kobl::window_win32 {

// The current folder stays: the encoder runs in it, as it does from the
// Linux window, whatever folder a dialog was in.
bool OpenDialog::run(HWND owner) {
  OPENFILENAMEA dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFile = path_.data();
  dialog.nMaxFile = static_cast<DWORD>(path_.size());
  dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
  return ::GetOpenFileNameA(&dialog) != FALSE;
}

std::string OpenDialog::path() const { return path_.data(); }

}  // namespace kobl::window_win32
