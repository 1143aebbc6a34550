// This program, its threads, its terminal and other processes on Linux.

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include "platform/platform.h"

namespace kobl::platform {

namespace {

int interrupt_pipe[2] = {-1, -1};

extern "C" void on_interrupt_signal(int signal) {
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  ssize_t ignored = ::write(interrupt_pipe[1], &number, 1);
  static_cast<void>(ignored);
  errno = saved;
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

// --- Other processes ----------------------------------------------------------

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

// --- Output pipes -------------------------------------------------------------

OutputPipe::OutputPipe(OutputPipe&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

OutputPipe& OutputPipe::operator=(OutputPipe&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

OutputPipe::~OutputPipe() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

std::size_t OutputPipe::read(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(handle_), buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return 0;
  }
}

std::size_t OutputPipe::read_ready(char* buffer, std::size_t size) {
  pollfd ready{static_cast<int>(handle_), POLLIN, 0};
  int found = 0;
  while ((found = ::poll(&ready, 1, 0)) < 0 && errno == EINTR) {
  }
  if (found <= 0 || (ready.revents & (POLLIN | POLLHUP)) == 0) return 0;
  return read(buffer, size);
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

bool is_terminal(int stream) { return ::isatty(stream) == 1; }

bool prepare_escape_sequences(int /*stream*/) { return true; }

int terminal_columns(int stream) {
  winsize size{};
  if (::ioctl(stream, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

std::optional<std::string> environment_variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void exit_now(int code) {
  std::fflush(nullptr);
  ::_exit(code);
}

}  // namespace kobl::platform
