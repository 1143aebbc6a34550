#include "batch/batch_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace kobl::test {

std::string ecl_text(const std::vector<EclEntry>& entries) {
  std::string text = "[encode settings]\r\nversion=1\r\n";
  int number = 0;
  for (const auto& entry : entries) {
    text += "[item" + std::to_string(++number) + "]\r\nname=" + entry.name + "\r\n";
    text += "vid_file=" + entry.vid_file + "\r\nvbr_brate_avg=4000\r\nvbr_brate_max=8000\r\n";
    text += "gop_m=" + std::to_string(entry.gop_m) + "\r\ngop_nm=" + std::to_string(entry.gop_nm);
    text += "\r\naspect_ratio=2\r\nprogressive=1\r\nalternate_scan=0\r\ntop_first=1\r\n";
    text += "encode_last=" + std::to_string(entry.encode_last) + "\r\n";
  }
  return text;
}

namespace {

std::vector<std::string> environment_with(const std::map<std::string, std::string>& changes) {
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string text = *variable;
    if (!changes.contains(text.substr(0, text.find('=')))) variables.push_back(text);
  }
  for (const auto& [name, value] : changes) variables.push_back(name + "=" + value);
  return variables;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> list;
  for (auto& text : texts) list.push_back(text.data());
  list.push_back(nullptr);
  return list;
}

}  // namespace

BatchProgram::BatchProgram(const std::string& folder, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment)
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
  posix_spawnattr_setpgroup(&attributes, 0);
  const int failed = posix_spawn(&pid_, argv[0].c_str(), &actions, &attributes,
                                 pointers(argv).data(), pointers(envp).data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error("cannot start " + argv[0]);
}

BatchProgram::~BatchProgram() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

void BatchProgram::signal(int number) const { ::kill(pid_, number); }

void BatchProgram::signal_group(int number) const { ::kill(-pid_, number); }

Finished BatchProgram::wait(int seconds) {
  Finished finished;
  int status = 0;
  const bool ended = wait_until([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, seconds);
  if (ended) {
    pid_ = -1;
    finished.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  finished.out = read_file(out_path_);
  finished.err = read_file(err_path_);
  return finished;
}

BatchFolder::BatchFolder() : encoder_(dir_.path() / "encoder") {
  std::filesystem::create_directories(dir_.path() / "work");
  std::filesystem::create_directories(dir_.path() / "config");
  settings();
}

void BatchFolder::settings(const std::string& extra_lines, const std::string& encoder,
                           const std::string& lavparam) const {
  write_file((dir_.path() / "config" / "KOBL_Settings.txt").string(),
             "mencpath=" + (encoder.empty() ? encoder_.path() : encoder) +
                 "\r\nlavparam=" + lavparam + "\r\nmfilter=\r\n" + extra_lines);
}

void BatchFolder::write_ecl(const std::vector<EclEntry>& entries, const std::string& name) const {
  write_file(work(name), ecl_text(entries));
}

std::unique_ptr<BatchProgram> BatchFolder::start(const std::vector<std::string>& arguments) const {
  return std::make_unique<BatchProgram>(
      (dir_.path() / "work").string(), arguments,
      std::map<std::string, std::string>{{"XDG_CONFIG_HOME", (dir_.path() / "config").string()}});
}

Finished BatchFolder::run(const std::vector<std::string>& arguments) const {
  return start(arguments)->wait();
}

bool process_alive(long pid) {
  const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
  if (!std::filesystem::exists(stat)) return false;
  const std::string fields = read_file(stat);
  const auto close = fields.rfind(')');
  return close != std::string::npos && fields.substr(close + 2, 1) != "Z";
}

}  // namespace kobl::test
