/*
 * Turns the values of a status line into a state of the taskbar button and applies it. The first
 * step is a pure calculation, open to callers through taskbar_state_for; the second talks to COM
 * through one interface pointer kept for the whole run. An empty state ends the work before COM is
 * touched.
 */
#include "window_win32/taskbar_progress.h"

#include <shobjidl.h>

#include <cstdint>

namespace kobl::window_win32 {

namespace {

// Two passes an item.
std::optional<TaskbarState> encoding_state(std::int64_t item, std::int64_t items, int pass) {
  // Item and pass count from 1, and values out of range leave the button as it is. Item 2 of 3 in
  // pass 2 gives done = 1 * 2 + 1 = 3 of a total of 6.
  if (item < 1 || item > items || pass < 1 || pass > 2) return std::nullopt;
  const auto done = static_cast<unsigned long long>((item - 1) * 2 + (pass - 1));
  return TaskbarState{TaskbarState::Kind::normal, done, static_cast<unsigned long long>(items) * 2};
}

std::optional<TaskbarState> state_of(const StatusProgress& progress) {
  switch (progress.kind) {
    case StatusProgress::Kind::encoding:
      return encoding_state(progress.item, progress.items, progress.pass);
    case StatusProgress::Kind::stopped: return TaskbarState{TaskbarState::Kind::error};
    case StatusProgress::Kind::finished: return TaskbarState{TaskbarState::Kind::none};
  }
  return std::nullopt;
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
    // HrInit must succeed before any other method is called. A failure is kept as null, so later
    // calls do not try again.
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

std::optional<TaskbarState> taskbar_state_for(const std::optional<StatusProgress>& progress) {
  return progress ? state_of(*progress) : std::nullopt;
}

// The error state keeps the bar where it stood.
void show_taskbar_progress(HWND window, const std::optional<StatusProgress>& progress) {
  const auto state = taskbar_state_for(progress);
  if (!state || window == nullptr) return;
  ITaskbarList3* const list = taskbar_list();
  if (list == nullptr) return;
  list->SetProgressState(window, flag_of(state->kind));
  // Only the normal state carries figures; for the others done and total are just their zero
  // defaults.
  if (state->kind == TaskbarState::Kind::normal)
    list->SetProgressValue(window, state->done, state->total);
}

}  // namespace kobl::window_win32
