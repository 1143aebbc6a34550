// This program on Linux: its threads, interrupts, environment and end.

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

#include "platform/program.h"

namespace kobl::platform {

namespace {

// The signal handler writes to end 1 and the watching thread reads from end 0; both are file-wide
// because a signal handler gets no pointer to data of ours.
int interrupt_pipe[2] = {-1, -1};

extern "C" void on_interrupt_signal(int signal) {
  // write may change errno, and the interrupted code may be about to read its own value.
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  ssize_t ignored = ::write(interrupt_pipe[1], &number, 1);
  static_cast<void>(ignored);
  errno = saved;
}

}  // namespace

void name_current_thread(const char* name) {
  // Linux allows 16 bytes including the closing null; a longer name is refused, not cut.
  const std::string shortened = std::string(name).substr(0, 15);
  ::pthread_setname_np(::pthread_self(), shortened.c_str());
}

void set_current_thread_idle() {
  // SCHED_IDLE accepts only priority 0, which the empty braces give.
  const sched_param idle{};
  ::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &idle);
}

int available_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? count : 1;
}

// The handler only writes the signal's number to a pipe; a thread of our
// own reads it and calls `handler` where anything may be done.
void watch_interrupts(std::function<void(int signal)> handler) {
  // The pipe is made before the handlers are installed, so that none writes to descriptor -1; if
  // it fails, the signals keep their former effect.
  if (::pipe2(interrupt_pipe, O_CLOEXEC) != 0) return;
  std::thread([handler = std::move(handler)] {
    unsigned char number = 0;
    for (;;) {
      const ssize_t n = ::read(interrupt_pipe[0], &number, 1);
      if (n == 1) handler(number);
      if (n == 0 || (n < 0 && errno != EINTR)) return;
    }
  }).detach();
  struct sigaction action {};
  action.sa_handler = on_interrupt_signal;
  action.sa_flags = SA_RESTART;
  ::sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::sigaction(signal, &action, nullptr);
}

std::string host_name() {
  // One byte less is offered below, so a name cut short still ends in a null.
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return file_name_safe_host({});
  return file_name_safe_host(name);
}

std::optional<std::string> environment_variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void exit_now(int code) {
  // _exit leaves the stdio buffers unwritten, so they are flushed first.
  std::fflush(nullptr);
  ::_exit(code);
}

}  // namespace kobl::platform
