// Starting processes on Linux, and reading their output.

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix_calls.h"
#include "platform/process.h"
#include "platform/spawn_posix.h"

namespace kobl::platform {

namespace {

// The pointers lead into the strings of `arguments`, which must stay alive and unchanged while the
// result is in use. The closing null marks the end of the list.
std::vector<char*> argument_pointers(std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

// OutputPipe's constructor from a handle is private; this friend is the way for start_process to
// reach it.
struct ProcessStarter {
  static OutputPipe pipe_of(int handle) { return OutputPipe(handle); }
};

std::optional<StartedProcess> start_process(const ProcessCommand& command,
                                            const StartOptions& options, Status* error) {
  // A copy, because argv needs writable characters and the command is const. With no arguments
  // given, the module's path serves as argument 0.
  std::vector<std::string> arguments = command.arguments;
  if (arguments.empty()) arguments.push_back(command.module);
  const std::vector<char*> argv = argument_pointers(arguments);
  int output = -1;
  const SpawnResult started = spawn_process(command.module, argv.data(), options, output);
  if (started.error != 0) {
    // The spawn result carries its error as a value; it goes into errno for last_error to pick up.
    errno = started.error;
    if (error) *error = Status::last_error();
    return std::nullopt;
  }
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(started.pid), below_normal_nice);
  StartedProcess process{started.pid, std::nullopt};
  if (output >= 0) process.output = ProcessStarter::pipe_of(output);
  return process;
}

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

// May return fewer bytes than asked for. A failure other than an interruption gives 0 too, so the
// caller sees it as the end of the output.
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
  // POLLHUP without POLLIN means that the writer has closed and nothing is left; read then returns
  // 0 at once. In both cases read has something to report and does not wait.
  if (found <= 0 || (ready.revents & (POLLIN | POLLHUP)) == 0) return 0;
  return read(buffer, size);
}

}  // namespace kobl::platform
