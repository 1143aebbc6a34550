#pragma once
// The batch's progress on the window's taskbar button (ITaskbarList3):
// normal while items are encoded, the error state after a failed item,
// nothing once the batch is done. Read from the status line, which names
// the item and pass being encoded and how the batch ended.

#include <windows.h>

#include <optional>
#include <string>

namespace kobl::window_win32 {

struct TaskbarState {
  enum class Kind { none, normal, error };
  Kind kind = Kind::none;
  unsigned long long done = 0;  // passes begun before the current one
  unsigned long long total = 0;

  bool operator==(const TaskbarState&) const = default;
};

// What the button shows for this status line; nullopt: it stays as it is.
std::optional<TaskbarState> taskbar_state_for(const std::string& status);

// Shows the state that `status` calls for on `window`'s button. Where the
// system has no taskbar list (or no button yet), nothing happens.
void show_taskbar_progress(HWND window, const std::string& status);

}  // namespace kobl::window_win32
