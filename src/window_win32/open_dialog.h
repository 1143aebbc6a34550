#pragma once
// The system's open-file dialog with its default settings: no filter, no
// title, no start folder of ours, the read-only box hidden, resizable, and a
// typed name of a file that does not exist accepted.

#include <windows.h>

#include <string>
#include <vector>

namespace kobl::window_win32 {

class OpenDialog {
 public:
  // Modal to `owner`. True on OK; the chosen full path is then path(). The
  // dialog starts where the last choice was.
  bool run(HWND owner);
  std::string path() const;

 private:
  std::vector<char> path_ = std::vector<char>(32768, '\0');
};

}  // namespace kobl::window_win32
