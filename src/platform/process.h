#pragma once
// Encoders started, watched and stopped.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/status.h"

namespace kobl::platform {

// A started process: a pid on Linux, a process HANDLE on Windows.
using ProcessId = std::intptr_t;

// How a process ended.
struct ProcessEnd {
  bool exited = false;  // ended by itself, with `code`
  int code = 0;         // Windows: the 32-bit exit code (0xC0000005 ...)
  int signal = 0;       // Linux, when not `exited`: the signal that stopped it
};

// Splits a command line into arguments by the Windows rules (whitespace
// separates outside quotes; 2n backslashes + quote give n backslashes and
// toggle quoting, 2n+1 give n backslashes and a literal quote; other
// backslashes are literal).
std::vector<std::string> split_command_line(const std::string& command_line);

// One encoder start. `module` is started as it stands (no search path, no
// shell). Linux passes `arguments` (argument 0 included) to the program;
// Windows hands `command_line` to CreateProcessA. Both say the same thing.
struct ProcessCommand {
  std::string module;
  std::vector<std::string> arguments;
  std::string command_line;
};

// Reading end of a started process's standard output (and error).
class OutputPipe {
 public:
  OutputPipe(OutputPipe&& other) noexcept;
  OutputPipe& operator=(OutputPipe&& other) noexcept;
  OutputPipe(const OutputPipe&) = delete;
  OutputPipe& operator=(const OutputPipe&) = delete;
  ~OutputPipe();

  // Blocks until some bytes come; 0 at the end (the writer has closed it).
  std::size_t read(char* buffer, std::size_t size);
  // The bytes that have come, without waiting: 0 when none have or at the end.
  std::size_t read_ready(char* buffer, std::size_t size);

 private:
  friend struct ProcessStarter;
  explicit OutputPipe(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = -1;
};

struct StartedProcess {
  ProcessId process = 0;
  std::optional<OutputPipe> output;  // when asked for
};

struct StartOptions {
  // Standard output and error go to a pipe of ours instead of our own.
  bool capture_output = false;
  // The process ends when this program ends, however it ends (Linux: the
  // parent-death signal SIGKILL, which follows the starting thread, so that
  // thread must live until it waits for the end; Windows: a kill-on-close
  // job object).
  bool end_with_program = false;
};

// Starts the command in the current directory with our environment,
// inheriting only the standard handles, at the normal scheduling policy,
// and puts it below normal priority (nice 10, BELOW_NORMAL_PRIORITY_CLASS).
// Windows: no error dialog can hold it (it inherits SEM_FAILCRITICALERRORS
// and SEM_NOGPFAULTERRORBOX, and its job ends it at an unhandled exception,
// whose code is then its exit code). On failure, the system's reason.
std::optional<StartedProcess> start_process(const ProcessCommand& command,
                                            const StartOptions& options = {},
                                            Status* error = nullptr);

inline constexpr int below_normal_nice = 10;

// Blocks in the kernel until the process has ended, then releases it.
ProcessEnd wait_process(ProcessId process);

// Waits up to `timeout_ms` for the process to end, without releasing it;
// true when it has ended. (Linux: a pidfd; where none can be had, the whole
// time passes before the answer.)
bool wait_process_end_for(ProcessId process, int timeout_ms);

// Blocks until the process has ended but keeps it: its id is not given to
// another process (so a late stop cannot reach a stranger) until
// wait_process releases it.
void wait_process_end(ProcessId process);

// Asks a started process to end (SIGTERM; Windows: a console Ctrl+Break, or
// termination when it has no console of ours). Does not wait.
void request_stop(ProcessId process);

// Ends a started process at once (SIGKILL, TerminateProcess).
void kill_process(ProcessId process);

// This program's own process id (a number, on both systems).
long current_process_id();

// Something that tells this very process apart from a later one that reuses
// its id (its start time and program name). Empty when it cannot be read.
std::string process_identity(long pid);

// True while the process `pid` runs and still has `identity` (when given);
// a reused id no longer matches.
bool process_running(long pid, const std::string& identity);

}  // namespace kobl::platform
