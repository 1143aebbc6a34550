#pragma once
// This program: its threads, interrupts, environment and end.

#include <functional>
#include <optional>
#include <string>

namespace kobl::platform {

// The name itself, as the system gives it, made fit for a file name.
inline std::string file_name_safe_host(std::string name) {
  for (char& c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
          c == '-' || c == '_'))
      c = '_';
  return name.empty() ? "host" : name;
}

// Names the calling thread for debuggers and tools (at most 15 characters).
void name_current_thread(const char* name);

// Puts the calling thread at the idle priority.
void set_current_thread_idle();

// The number of processors this process may run on (at least 1).
int available_processors();

// Calls `handler` on a thread of its own for each Ctrl+C, SIGTERM, SIGHUP or
// SIGPIPE (Windows: console Ctrl+C, Ctrl+Break, close), in place of ending
// the program. The argument is the signal number (SIGHUP 1, SIGINT 2,
// SIGPIPE 13, SIGTERM 15; Windows maps Ctrl+C to 2 and the others to 15).
// Installed once, for the rest of the program.
void watch_interrupts(std::function<void(int signal)> handler);
inline constexpr int hangup_signal = 1;
inline constexpr int broken_pipe_signal = 13;

// This machine's name as a file name may hold it: letters, digits, '.',
// '-' and '_' (any other byte becomes '_'); "host" when it has none.
std::string host_name();

// An environment variable; empty optional when it is not set.
std::optional<std::string> environment_variable(const std::string& name);

// Ends the program at once with `code`, flushing the standard streams but
// running no destructors, so that no other thread can be waited for.
[[noreturn]] void exit_now(int code);

}  // namespace kobl::platform
