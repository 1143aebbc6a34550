// Runs one program and reports what it cost by itself:
//   wall_ms      start to exit, on the monotonic clock
//   self_cpu_ms  user + system time of the program's own threads, without
//                the children it waited for (which `time` would add)
//   peak_rss_kb  highest VmHWM seen while it ran (sampled every 10 ms)
//   tree_cpu_ms  user + system time of the program and its waited-for
//                children, to the microsecond (wait4)
//   tree_rss_kb  ru_maxrss of the program or its largest waited-for child
//   exit         its exit code, or 128 + signal
// The exit is caught with waitid(WNOWAIT), so the final times are read from
// the zombie's /proc entry before it is reaped: no poll decides the figures.
//
// Usage: proc_watch [-q] PROGRAM [ARGS...]
//   -q  sends the program's standard output and error to /dev/null

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::string proc_file(pid_t pid, const char* name) {
  return "/proc/" + std::to_string(pid) + "/" + name;
}

// utime + stime (fields 14 and 15 of /proc/PID/stat) in milliseconds.
long self_cpu_ms(pid_t pid) {
  std::ifstream in(proc_file(pid, "stat"));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto paren = text.rfind(')');  // the command name may hold blanks
  if (paren == std::string::npos) return -1;
  std::istringstream fields(text.substr(paren + 2));
  std::string field;
  long utime = 0;
  long stime = 0;
  for (int number = 3; number <= 15 && fields >> field; ++number) {
    if (number == 14) utime = std::stol(field);
    if (number == 15) stime = std::stol(field);
  }
  return (utime + stime) * 1000 / ::sysconf(_SC_CLK_TCK);
}

long vm_hwm_kb(pid_t pid) {
  std::ifstream in(proc_file(pid, "status"));
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// Starts argv[0]; with `quiet` its output goes to /dev/null.
pid_t start_program(char** argv, bool quiet) {
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  if (quiet) {
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  pid_t pid = 0;
  const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
  ::posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool quiet = argc > 1 && std::string(argv[1]) == "-q";
  char** program = argv + (quiet ? 2 : 1);
  if (*program == nullptr) {
    std::cerr << "usage: proc_watch [-q] PROGRAM [ARGS...]\n";
    return 2;
  }
  const auto start = Clock::now();
  const pid_t pid = start_program(program, quiet);
  if (pid < 0) {
    std::perror("posix_spawn");
    return 2;
  }
  std::atomic<bool> done{false};
  std::atomic<long> peak_kb{0};
  std::thread sampler([&] {
    while (!done) {
      const long now = vm_hwm_kb(pid);
      if (now > peak_kb) peak_kb = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) {
  }
  const auto wall = Clock::now() - start;
  const long cpu_ms = self_cpu_ms(pid);
  done = true;
  sampler.join();
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  std::printf(
      "wall_ms=%.1f self_cpu_ms=%ld tree_cpu_ms=%.2f peak_rss_kb=%ld tree_rss_kb=%ld exit=%d\n",
      std::chrono::duration<double, std::milli>(wall).count(), cpu_ms,
      ms(usage.ru_utime) + ms(usage.ru_stime), peak_kb.load(), usage.ru_maxrss, code);
  return 0;
}
