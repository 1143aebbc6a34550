// The start of a process on Linux: posix_spawn, or fork and exec where the
// child must die with us (a parent-death signal cannot be set by spawn).

#include "platform/spawn_posix.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix_calls.h"

extern char** environ;

namespace kobl::platform {

namespace {

// Signals a program expects at their default; SIGHUP, SIGINT and SIGQUIT
// keep what our own parent chose (nohup, background jobs).
constexpr int reset_signals[] = {SIGPIPE, SIGCHLD, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2};

// The normal scheduling policy (the caller may run at SCHED_IDLE, which a
// child would inherit), no blocked signals, default handling as above.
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
    for (const int signal : reset_signals) ::sigaddset(&defaults, signal);
    ::posix_spawnattr_setsigdefault(&attr_, &defaults);
  }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attr_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

// The child inherits the standard handles and nothing else: a descriptor
// of ours that lacks close-on-exec would otherwise stay open in it.
class SpawnFileActions {
 public:
  explicit SpawnFileActions(int output) {
    ::posix_spawn_file_actions_init(&actions_);
    if (output >= 0) {
      ::posix_spawn_file_actions_adddup2(&actions_, output, STDOUT_FILENO);
      ::posix_spawn_file_actions_adddup2(&actions_, output, STDERR_FILENO);
    }
    ::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
  }
  ~SpawnFileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

int spawn(pid_t& pid, const std::string& module, char* const argv[], int output,
          bool normal_policy) {
  const SpawnAttributes attributes(normal_policy);
  const SpawnFileActions actions(output);
  return posix::calls().spawn(&pid, module.c_str(), actions.get(), attributes.get(), argv, environ);
}

SpawnResult spawn_plain(const std::string& module, char* const argv[], int output) {
  SpawnResult result;
  result.error = spawn(result.pid, module, argv, output, true);
  // Leaving SCHED_IDLE needs RLIMIT_NICE headroom or CAP_SYS_NICE, which an
  // ordinary user lacks: then the child keeps the idle policy of its caller.
  if (result.error == EPERM) result.error = spawn(result.pid, module, argv, output, false);
  return result;
}

// In the child, between fork and exec: async-signal-safe calls only.
[[noreturn]] void exec_child(const char* module, char* const argv[], int output, int report,
                             pid_t parent) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);  // the parent is gone already
  if (output >= 0) {
    ::dup2(output, STDOUT_FILENO);
    ::dup2(output, STDERR_FILENO);
  }
  const sched_param normal{};
  ::sched_setscheduler(0, SCHED_OTHER, &normal);
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  for (const int signal : reset_signals) ::sigaction(signal, &standard, nullptr);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC);  // `report` closes on exec
  ::execve(module, argv, environ);
  const int error = errno;
  ssize_t ignored = ::write(report, &error, sizeof error);
  static_cast<void>(ignored);
  ::_exit(127);
}

// The child reports a failed exec through a close-on-exec pipe: no bytes
// means that the program runs.
SpawnResult spawn_dying_with_us(const std::string& module, char* const argv[], int output) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return {0, errno};
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) exec_child(module.c_str(), argv, output, report[1], parent);
  const int fork_error = errno;
  ::close(report[1]);
  int error = pid < 0 ? fork_error : 0;
  if (pid > 0 && ::read(report[0], &error, sizeof error) == sizeof error) {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  ::close(report[0]);
  return {error == 0 ? pid : 0, error};
}

}  // namespace

SpawnResult spawn_process(const std::string& module, char* const argv[],
                          const StartOptions& options, int& output) {
  int pipe_ends[2] = {-1, -1};
  if (options.capture_output && ::pipe2(pipe_ends, O_CLOEXEC) != 0) return {0, errno};
  const SpawnResult result = options.end_with_program
                                 ? spawn_dying_with_us(module, argv, pipe_ends[1])
                                 : spawn_plain(module, argv, pipe_ends[1]);
  if (pipe_ends[1] >= 0) ::close(pipe_ends[1]);
  output = result.error == 0 ? pipe_ends[0] : -1;
  if (result.error != 0 && pipe_ends[0] >= 0) ::close(pipe_ends[0]);
  return result;
}

}  // namespace kobl::platform
