// kobl-batch started with posix_spawn, in a process group of its own.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "batch/batch_fixture.h"

// Runs the batch program as a child process whose output goes to two files, and turns a test's
// calls into signals to it. The constructor keeps the child's id in pid_, the target for
// interrupt, kill, wait and the destructor. Once wait has collected the child, it sets pid_ to -1,
// and the destructor then has nothing to end. The console functions return fixed answers here.
extern char** environ;

namespace kobl::test {

// wait reports a child ended by a signal as 128 plus the signal's number, so a kill gives 128 + 9
// = 137.
static_assert(killed_exit_code == 128 + SIGKILL);

namespace {

std::vector<std::string> environment_with(const std::map<std::string, std::string>& changes) {
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string text = *variable;
    // Dropping an inherited variable that is about to be set again keeps its name from appearing
    // twice in the child's environment.
    if (!changes.contains(text.substr(0, text.find('=')))) variables.push_back(text);
  }
  for (const auto& [name, value] : changes) variables.push_back(name + "=" + value);
  return variables;
}

// The list points into the caller's strings, so they must stay alive and unchanged while it is
// used.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> list;
  for (auto& text : texts) list.push_back(text.data());
  list.push_back(nullptr);
  return list;
}

int signal_of(Interrupt which) {
  switch (which) {
    case Interrupt::ctrl_c: return SIGINT;
    case Interrupt::hangup: return SIGHUP;
    case Interrupt::broken_pipe: return SIGPIPE;
    default: return SIGTERM;
  }
}

}  // namespace

bool can_send_terminate() { return true; }

BatchProgram::BatchProgram(const std::string& folder, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment,
                           bool /*console_output: Windows only*/)
    : out_path_(folder + "/../stdout.txt"), err_path_(folder + "/../stderr.txt") {
  std::vector<std::string> argv{KOBL_BATCH_BINARY};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  auto envp = environment_with(environment);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  // A process group of its own, as a shell gives a job: a signal to the
  // group reaches the program and its encoders, as Ctrl+C in a terminal does.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a group numbered like the child itself, which lets interrupt reach it as -pid_.
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, argv[0].c_str(), &actions, &attributes,
                                 pointers(argv).data(), pointers(envp).data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error("cannot start " + argv[0]);
  pid_ = pid;
}

BatchProgram::~BatchProgram() {
  if (pid_ <= 0) return;
  ::kill(static_cast<pid_t>(pid_), SIGKILL);
  ::waitpid(static_cast<pid_t>(pid_), nullptr, 0);
}

void BatchProgram::interrupt(Interrupt which, bool typed) const {
  ::kill(static_cast<pid_t>(typed ? -pid_ : pid_), signal_of(which));
}

void BatchProgram::kill() const { ::kill(static_cast<pid_t>(pid_), SIGKILL); }

Finished BatchProgram::wait(int seconds) {
  Finished finished;
  int status = 0;
  const auto pid = static_cast<pid_t>(pid_);
  // With WNOHANG, waitpid returns 0 while the child runs, so the poll succeeds once the child is
  // reaped.
  const bool ended = wait_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, seconds);
  if (ended) {
    pid_ = -1;
    finished.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  finished.out = read_file(out_path_);
  finished.err = read_file(err_path_);
  return finished;
}

std::string BatchProgram::screen_text() const { return {}; }

unsigned long BatchProgram::console_mode() const { return 0; }

bool console_reads_escapes() { return true; }

bool process_alive(long pid) {
  const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
  if (!std::filesystem::exists(stat)) return false;
  const std::string fields = read_file(stat);
  // The program's name stands in parentheses and may contain one itself: in "7 (a) b) S" the last
  // one ends it, and the state follows after a space.
  const auto close = fields.rfind(')');
  // A zombie has ended, though its entry stays until its parent collects it.
  return close != std::string::npos && fields.substr(close + 2, 1) != "Z";
}

}  // namespace kobl::test
