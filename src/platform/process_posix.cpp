// Starting, waiting for and stopping processes on Linux.

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/posix_calls.h"
#include "platform/spawn_posix.h"

namespace kobl::platform {

namespace {

std::vector<char*> argument_pointers(std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return argv;
}

ProcessEnd end_from_status(int status) {
  if (WIFSIGNALED(status)) return ProcessEnd{false, 0, WTERMSIG(status)};
  return ProcessEnd{true, WEXITSTATUS(status), 0};
}

}  // namespace

struct ProcessStarter {
  static OutputPipe pipe_of(int handle) { return OutputPipe(handle); }
};

std::optional<StartedProcess> start_process(const ProcessCommand& command,
                                            const StartOptions& options, Status* error) {
  std::vector<std::string> arguments = command.arguments;
  if (arguments.empty()) arguments.push_back(command.module);
  const std::vector<char*> argv = argument_pointers(arguments);
  int output = -1;
  const SpawnResult started = spawn_process(command.module, argv.data(), options, output);
  if (started.error != 0) {
    errno = started.error;
    if (error) *error = Status::last_error();
    return std::nullopt;
  }
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(started.pid), below_normal_nice);
  StartedProcess process{started.pid, std::nullopt};
  if (output >= 0) process.output = ProcessStarter::pipe_of(output);
  return process;
}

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

// A stop is rare and short: polling for the end is simpler here than a
// second waiter.
ProcessEnd stop_process(ProcessId process, int grace_ms) {
  request_stop(process);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(grace_ms);
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    const pid_t done = ::waitpid(static_cast<pid_t>(process), &status, WNOHANG);
    if (done == static_cast<pid_t>(process)) return end_from_status(status);
    if (done < 0 && errno != EINTR) return ProcessEnd{true, -1, 0};
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill_process(process);
  return wait_process(process);
}

}  // namespace kobl::platform
