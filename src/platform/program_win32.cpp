// This program on Windows: its threads, interrupts, environment and end.

#include <bit>
#include <cstdio>
#include <functional>
#include <iostream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/program.h"
#include "platform/win32.h"

namespace kobl::platform {

namespace {

using SetThreadDescriptionCall = HRESULT(WINAPI*)(HANDLE, PCWSTR);

// Windows 10 1607 and later; looked up so that older systems still start.
SetThreadDescriptionCall find_set_thread_description() {
  for (const char* module : {"kernel32.dll", "kernelbase.dll"}) {
    const HMODULE handle = ::GetModuleHandleA(module);
    if (handle == nullptr) continue;
    const FARPROC call = ::GetProcAddress(handle, "SetThreadDescription");
    // Through void(*)(): the cast that says the type is known to differ.
    if (call != nullptr)
      return reinterpret_cast<SetThreadDescriptionCall>(reinterpret_cast<void (*)()>(call));
  }
  return nullptr;
}

// The name-a-thread exception that debuggers read. GCC has no __try, so a
// vectored handler, which runs after the debugger had its turn, swallows it;
// a debugger that ignores it cannot end the program.
constexpr DWORD thread_name_exception = 0x406D1388;

LONG WINAPI swallow_thread_name(EXCEPTION_POINTERS* info) {
  return info->ExceptionRecord->ExceptionCode == thread_name_exception
             ? EXCEPTION_CONTINUE_EXECUTION
             : EXCEPTION_CONTINUE_SEARCH;
}

void tell_debugger_thread_name(const std::string& name) {
#pragma pack(push, 8)
  struct {
    DWORD type = 0x1000;
    LPCSTR name;
    DWORD thread_id = static_cast<DWORD>(-1);  // the calling thread
    DWORD flags = 0;
  } info;
#pragma pack(pop)
  info.name = name.c_str();
  void* handler = ::AddVectoredExceptionHandler(1, swallow_thread_name);
  ::RaiseException(thread_name_exception, 0, sizeof info / sizeof(ULONG_PTR),
                   reinterpret_cast<const ULONG_PTR*>(&info));
  if (handler != nullptr) ::RemoveVectoredExceptionHandler(handler);
}

// The interrupt handler; the system calls the console routine on a thread
// of its own.
std::mutex interrupt_mutex;
std::function<void(int)> interrupt_handler;

BOOL WINAPI on_console_event(DWORD event) {
  std::function<void(int)> handler;
  {
    const std::lock_guard lock(interrupt_mutex);
    handler = interrupt_handler;
  }
  if (!handler) return FALSE;
  handler(event == CTRL_C_EVENT ? 2 : 15);
  // After a close, log-off or shut-down the system ends the program as soon
  // as this returns: hold on, so that the program can end in its own way.
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) ::Sleep(INFINITE);
  return TRUE;
}

}  // namespace

void name_current_thread(const char* name) {
  const std::string shortened = std::string(name).substr(0, 15);
  static const SetThreadDescriptionCall set_description = find_set_thread_description();
  if (set_description != nullptr)
    set_description(::GetCurrentThread(), win32::wide_text(shortened).c_str());
  if (::IsDebuggerPresent()) tell_debugger_thread_name(shortened);
}

void set_current_thread_idle() { ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_IDLE); }

int available_processors() {
  DWORD_PTR process_mask = 0, system_mask = 0;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process_mask, &system_mask)) return 1;
  const int count = std::popcount(static_cast<std::uint64_t>(process_mask));
  return count > 0 ? count : 1;
}

void watch_interrupts(std::function<void(int signal)> handler) {
  static const bool installed = ::SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
  (void)installed;
  const std::lock_guard lock(interrupt_mutex);
  interrupt_handler = std::move(handler);
}

std::string host_name() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  if (!::GetComputerNameA(name, &size)) return file_name_safe_host({});
  return file_name_safe_host(std::string(name, size));
}

std::optional<std::string> environment_variable(const std::string& name) {
  std::vector<char> value(256);
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD size = static_cast<DWORD>(value.size());
    const DWORD length = ::GetEnvironmentVariableA(name.c_str(), value.data(), size);
    if (length == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    if (length < size) return std::string(value.data(), length);
    value.resize(length);  // too small: `length` is the size needed
  }
}

// TerminateProcess runs nothing of ours, not even the runtime's exit code.
void exit_now(int code) {
  std::cout.flush();  // through a console's text buffer, when it has one
  std::cerr.flush();
  std::fflush(nullptr);
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(code));
  ::ExitProcess(static_cast<UINT>(code));  // not reached
}

}  // namespace kobl::platform
