// Waiting for, stopping and recognising processes on Windows.

#include <string>

#include "platform/process.h"
#include "platform/win32.h"

namespace kobl::platform {

using win32::Handle;
using win32::to_handle;

namespace {

// What a process ended by us reports: the status of a console interrupt.
constexpr UINT stopped_exit_code = 0xC000013A;

std::uint64_t as_number(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// The program's file name, without its folder.
std::string image_name(HANDLE process) {
  char path[MAX_PATH * 2] = {};
  DWORD size = sizeof path;
  if (!::QueryFullProcessImageNameA(process, 0, path, &size)) return {};
  const std::string full(path, size);
  return full.substr(full.find_last_of("\\/") + 1);
}

std::string identity_of(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return {};
  return std::to_string(as_number(created)) + " " + image_name(process);
}

}  // namespace

ProcessEnd wait_process(ProcessId process) {
  Handle handle(to_handle(process));
  DWORD code = 0;
  if (::WaitForSingleObject(handle.get(), INFINITE) != WAIT_OBJECT_0 ||
      !::GetExitCodeProcess(handle.get(), &code))
    return ProcessEnd{true, -1, 0};  // never a success when we cannot tell
  return ProcessEnd{true, static_cast<int>(code), 0};
}

// The handle keeps the process object, and with it the id, until
// wait_process closes it.
void wait_process_end(ProcessId process) { ::WaitForSingleObject(to_handle(process), INFINITE); }

bool wait_process_end_for(ProcessId process, int timeout_ms) {
  const DWORD timeout = timeout_ms > 0 ? static_cast<DWORD>(timeout_ms) : 0;
  return ::WaitForSingleObject(to_handle(process), timeout) == WAIT_OBJECT_0;
}

// A Ctrl+Break reaches only a process group of its own on our console;
// without one, nothing but termination can ask it to end.
void request_stop(ProcessId process) {
  const DWORD id = ::GetProcessId(to_handle(process));
  if (win32::have_console() && id != 0 && ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, id)) return;
  kill_process(process);
}

void kill_process(ProcessId process) { ::TerminateProcess(to_handle(process), stopped_exit_code); }

std::string process_identity(long pid) {
  Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
  return process.valid() ? identity_of(process.get()) : std::string();
}

// A process that has ended can still be opened while someone holds a
// handle to it: only a wait tells whether it runs.
bool process_running(long pid, const std::string& identity) {
  if (pid <= 0) return false;
  const DWORD access = PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE;
  Handle process(::OpenProcess(access, FALSE, static_cast<DWORD>(pid)));
  // Refused: a protected or system process, never a copy of ours then.
  if (!process.valid()) return identity.empty() && ::GetLastError() == ERROR_ACCESS_DENIED;
  if (::WaitForSingleObject(process.get(), 0) != WAIT_TIMEOUT) return false;
  return identity.empty() || identity_of(process.get()) == identity;
}

long current_process_id() { return static_cast<long>(::GetCurrentProcessId()); }

}  // namespace kobl::platform
