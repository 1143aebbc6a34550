#include "window_win32/taskbar_progress.h"

#include <shobjidl.h>

#include <cstdio>

namespace kobl::window_win32 {

namespace {

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// " info >> encoding file N of M - PassP": two passes an item.
std::optional<TaskbarState> encoding_state(const std::string& status) {
  unsigned long long item = 0, items = 0;
  int pass = 0;
  if (std::sscanf(status.c_str(), " info >> encoding file %llu of %llu - Pass%d", &item, &items,
                  &pass) != 3 ||
      item == 0 || item > items || pass < 1 || pass > 2)
    return std::nullopt;
  return TaskbarState{TaskbarState::Kind::normal, (item - 1) * 2 + (pass - 1), items * 2};
}

// Created on the window's thread, on first use, and kept.
ITaskbarList3* taskbar_list() {
  static ITaskbarList3* const list = []() -> ITaskbarList3* {
    // S_FALSE or RPC_E_CHANGED_MODE: COM is up on this thread already.
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ITaskbarList3* created = nullptr;
    if (FAILED(::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_ITaskbarList3, reinterpret_cast<void**>(&created))))
      return nullptr;
    if (FAILED(created->HrInit())) {
      created->Release();
      return nullptr;
    }
    return created;
  }();
  return list;
}

TBPFLAG flag_of(TaskbarState::Kind kind) {
  switch (kind) {
    case TaskbarState::Kind::normal: return TBPF_NORMAL;
    case TaskbarState::Kind::error: return TBPF_ERROR;
    case TaskbarState::Kind::none: break;
  }
  return TBPF_NOPROGRESS;
}

}  // namespace

std::optional<TaskbarState> taskbar_state_for(const std::string& status) {
  if (const auto encoding = encoding_state(status)) return encoding;
  if (starts_with(status, " info >> encoding stopped"))
    return TaskbarState{TaskbarState::Kind::error};
  if (starts_with(status, "encoding finished")) return TaskbarState{TaskbarState::Kind::none};
  return std::nullopt;
}

// The error state keeps the bar where it stood.
void show_taskbar_progress(HWND window, const std::string& status) {
  const auto state = taskbar_state_for(status);
  if (!state || window == nullptr) return;
  ITaskbarList3* const list = taskbar_list();
  if (list == nullptr) return;
  list->SetProgressState(window, flag_of(state->kind));
  if (state->kind == TaskbarState::Kind::normal)
    list->SetProgressValue(window, state->done, state->total);
}

}  // namespace kobl::window_win32
