// Waiting for, stopping and recognising processes on Linux.

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/posix_calls.h"
#include "platform/process.h"

namespace kobl::platform {

namespace {

ProcessEnd end_from_status(int status) {
  if (WIFSIGNALED(status)) return ProcessEnd{false, 0, WTERMSIG(status)};
  return ProcessEnd{true, WEXITSTATUS(status), 0};
}

// Field 22 of /proc/<pid>/stat, the start time in clock ticks since boot,
// with the program name before it: "<ticks> <name>".
std::string read_identity(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return {};
  const auto open = stat.find('(');
  const auto close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return {};
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
  }
  return field + " " + stat.substr(open + 1, close - open - 1);
}

}  // namespace

ProcessEnd wait_process(ProcessId process) {
  int status = 0;
  for (;;) {
    if (posix::calls().waitpid(static_cast<pid_t>(process), &status, 0) >= 0) break;
    // Not our child (a fault of the caller): report a failure, never a success.
    if (errno != EINTR) return ProcessEnd{true, -1, 0};
  }
  return end_from_status(status);
}

void wait_process_end(ProcessId process) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(process), &info, WEXITED | WNOWAIT) < 0 &&
         errno == EINTR) {
  }
}

bool wait_process_end_for(ProcessId process, int timeout_ms) {
#ifdef __linux__
  // A pidfd is readable once the process has ended, before it is released
  // (the system call itself: glibc 2.36 declares no wrapper for C++).
  const long end = ::syscall(SYS_pidfd_open, static_cast<pid_t>(process), 0);
  if (end >= 0) {
    pollfd ended{static_cast<int>(end), POLLIN, 0};
    int ready = 0;
    while ((ready = ::poll(&ended, 1, timeout_ms)) < 0 && errno == EINTR) {
    }
    ::close(static_cast<int>(end));
    return ready > 0;
  }
#endif
  std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(process), &info, WEXITED | WNOHANG | WNOWAIT) < 0 &&
         errno == EINTR) {
  }
  return info.si_pid != 0;
}

void request_stop(ProcessId process) {
  if (process > 0) ::kill(static_cast<pid_t>(process), SIGTERM);
}

void kill_process(ProcessId process) {
  if (process > 0) ::kill(static_cast<pid_t>(process), SIGKILL);
}

long current_process_id() { return ::getpid(); }

std::string process_identity(long pid) { return pid > 0 ? read_identity(pid) : std::string(); }

// EPERM: it exists, but belongs to another user. When its identity cannot
// be read, it counts as running: a note is better kept than put back early.
bool process_running(long pid, const std::string& identity) {
  if (pid <= 0) return false;
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  if (identity.empty()) return true;
  const std::string now = read_identity(pid);
  return now.empty() || now == identity;
}

}  // namespace kobl::platform
