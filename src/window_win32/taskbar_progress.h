#pragma once
// The batch's progress on the window's taskbar button (ITaskbarList3):
// normal while items are encoded, the error state after a failed item,
// nothing once the batch is done. Taken from the values that come with a
// status line: the item and pass being encoded, or how the batch ended.

#include <windows.h>

#include <optional>
#include <string>

#include "app/display.h"

namespace kobl::window_win32 {

struct TaskbarState {
  enum class Kind { none, normal, error };
  Kind kind = Kind::none;
  unsigned long long done = 0;  // passes begun before the current one
  unsigned long long total = 0;

  bool operator==(const TaskbarState&) const = default;
};

// What the button shows for a status line's values; nullopt (a line
// without values, as a load's): it stays as it is.
std::optional<TaskbarState> taskbar_state_for(const std::optional<StatusProgress>& progress);

// Shows the state that the status line's values call for on `window`'s
// button. Where the system has no taskbar list (or no button yet), nothing
// happens.
void show_taskbar_progress(HWND window, const std::optional<StatusProgress>& progress);

}  // namespace kobl::window_win32
