// Processes, threads and the end of the program on Linux.

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix_calls.h"

extern char** environ;

namespace kobl::platform {

// --- Processes --------------------------------------------------------------

namespace posix {
Calls& calls() {
  static Calls table;
  return table;
}
}  // namespace posix

namespace {

// Spawn attributes: the normal scheduling policy (the caller may run at
// SCHED_IDLE, which a child would inherit), no blocked signals, and default
// handling of the signals that a program expects at their default. SIGHUP,
// SIGINT and SIGQUIT keep what our own parent chose (nohup, background jobs).
class SpawnAttributes {
 public:
  explicit SpawnAttributes(bool normal_policy) {
    ::posix_spawnattr_init(&attr_);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (normal_policy) flags |= POSIX_SPAWN_SETSCHEDULER;
    ::posix_spawnattr_setflags(&attr_, flags);
    const sched_param normal{};
    ::posix_spawnattr_setschedpolicy(&attr_, SCHED_OTHER);
    ::posix_spawnattr_setschedparam(&attr_, &normal);
    sigset_t none;
    ::sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&attr_, &none);
    sigset_t defaults;
    ::sigemptyset(&defaults);
    for (const int signal : {SIGPIPE, SIGCHLD, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2})
      ::sigaddset(&defaults, signal);
    ::posix_spawnattr_setsigdefault(&attr_, &defaults);
  }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attr_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

// The encoder inherits the standard handles and nothing else: a descriptor
// of ours that lacks close-on-exec (a pipe of a parent, say) would otherwise
// be held open for as long as the encoder runs.
class SpawnFileActions {
 public:
  SpawnFileActions() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
  }
  ~SpawnFileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

int spawn(pid_t& pid, const std::string& module, char* const argv[], bool normal_policy) {
  const SpawnAttributes attributes(normal_policy);
  const SpawnFileActions actions;
  return posix::calls().spawn(&pid, module.c_str(), actions.get(), attributes.get(), argv, environ);
}

}  // namespace

std::optional<ProcessId> start_process(const std::string& module, const std::string& command_line) {
  std::vector<std::string> arguments = split_command_line(command_line);
  if (arguments.empty()) arguments.push_back(module);
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int error = spawn(pid, module, argv.data(), true);
  // Leaving SCHED_IDLE needs RLIMIT_NICE headroom or CAP_SYS_NICE, which an
  // ordinary user lacks: then the child keeps the idle policy of its caller.
  if (error == EPERM) error = spawn(pid, module, argv.data(), false);
  if (error != 0) return std::nullopt;
  return pid;
}

void lower_priority(ProcessId process) {
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(process), below_normal_nice);
}

ProcessEnd wait_process(ProcessId process) {
  int status = 0;
  for (;;) {
    if (posix::calls().waitpid(static_cast<pid_t>(process), &status, 0) >= 0) break;
    // Not our child (a fault of the caller): report a failure, never a success.
    if (errno != EINTR) return ProcessEnd{true, -1, 0};
  }
  if (WIFSIGNALED(status)) return ProcessEnd{false, 0, WTERMSIG(status)};
  return ProcessEnd{true, WEXITSTATUS(status), 0};
}

ProcessId current_process_id() { return ::getpid(); }

// EPERM: it exists, but belongs to another user.
bool process_exists(ProcessId process) {
  if (process <= 0) return false;
  return ::kill(static_cast<pid_t>(process), 0) == 0 || errno == EPERM;
}

// --- Threads and the program ------------------------------------------------

void name_current_thread(const char* name) {
  const std::string shortened = std::string(name).substr(0, 15);
  ::pthread_setname_np(::pthread_self(), shortened.c_str());
}

void set_current_thread_idle() {
  const sched_param idle{};
  ::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &idle);
}

void exit_now(int code) {
  std::fflush(nullptr);
  ::_exit(code);
}

}  // namespace kobl::platform
