// kobl-batch on the consoles it meets on Linux: a pipe whose reader quits
// (`kobl-batch ... | head -1`), a terminal that hangs up, a narrow terminal
// and one that reads no escape sequences. The program is started as a shell
// starts it, its standard output on a pipe or a pseudo-terminal of the
// test's, its standard error in a file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>

#include "batch/batch_fixture.h"

extern char** environ;

namespace kobl {
namespace {

using test::BatchFolder;

enum class Output {
  pipe,                  // the test reads, and may stop reading
  terminal,              // a pseudo-terminal, not the program's controlling one
  controlling_terminal,  // the same, as the terminal of a session of its own
};

class ConsoleRun {
 public:
  ConsoleRun(const BatchFolder& folder, const std::vector<std::string>& arguments, Output output,
             const std::map<std::string, std::string>& variables = {}, unsigned short columns = 80)
      : err_path_(folder.work("../console-stderr.txt")) {
    std::string terminal;
    int theirs = -1;
    if (output == Output::pipe) {
      int ends[2];
      if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
      ours_ = ends[0];
      theirs = ends[1];
    } else {
      terminal = open_terminal(columns);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.work("").c_str());
    if (output == Output::controlling_terminal)  // opened by the session's leader: its terminal
      posix_spawn_file_actions_addopen(&actions, 0, terminal.c_str(), O_RDWR, 0);
    else
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output == Output::pipe)
      posix_spawn_file_actions_adddup2(&actions, theirs, 1);
    else
      posix_spawn_file_actions_addopen(&actions, 1, terminal.c_str(), O_RDWR | O_NOCTTY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (output == Output::controlling_terminal)
      posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    std::vector<std::string> argv{KOBL_BATCH_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto changes = folder.environment();
    changes.insert(variables.begin(), variables.end());
    auto envp = environment_with(changes);
    const int failed = ::posix_spawn(&pid_, argv[0].c_str(), &actions, &attributes,
                                     pointers(argv).data(), pointers(envp).data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (theirs >= 0) ::close(theirs);
    if (failed != 0) throw std::runtime_error("cannot start kobl-batch");
  }

  ~ConsoleRun() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    close_ours();
  }
  ConsoleRun(const ConsoleRun&) = delete;
  ConsoleRun& operator=(const ConsoleRun&) = delete;

  // The pipe's first line, as `head -1` reads it.
  std::string first_line() {
    std::string line;
    char c = 0;
    while (line.find('\n') == std::string::npos && ::read(ours_, &c, 1) == 1) line += c;
    return line;
  }

  // The reader goes away; on a terminal, this hangs it up.
  void close_ours() {
    if (ours_ >= 0) ::close(ours_);
    ours_ = -1;
  }

  // Everything the terminal received until the program ended, and its exit
  // status (-1: it did not end within `seconds`).
  int wait(int seconds = 60) {
    int status = 0;
    const bool ended = test::wait_until(
        [&] {
          drain();
          return ::waitpid(pid_, &status, WNOHANG) == pid_;
        },
        seconds);
    drain();
    if (!ended) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  const std::string& screen() const { return screen_; }
  std::string err() const { return test::read_file(err_path_); }

 private:
  // A raw pseudo-terminal of `columns`: what the program writes arrives as
  // it was written. Returns the name of the program's side.
  std::string open_terminal(unsigned short columns) {
    ours_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (ours_ < 0 || ::grantpt(ours_) != 0 || ::unlockpt(ours_) != 0)
      throw std::runtime_error("no pseudo-terminal");
    termios mode{};
    ::tcgetattr(ours_, &mode);
    ::cfmakeraw(&mode);
    ::tcsetattr(ours_, TCSANOW, &mode);
    const winsize size{24, columns, 0, 0};
    ::ioctl(ours_, TIOCSWINSZ, &size);
    return ::ptsname(ours_);
  }

  void drain() {
    if (ours_ < 0) return;
    pollfd ready{ours_, POLLIN, 0};
    char buffer[4096];
    while (::poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) != 0) {
      const ssize_t got = ::read(ours_, buffer, sizeof buffer);
      if (got <= 0) return;
      screen_.append(buffer, static_cast<std::size_t>(got));
    }
  }

  static std::vector<std::string> environment_with(
      const std::map<std::string, std::string>& changes) {
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) {
      const std::string text = *variable;
      if (!changes.contains(text.substr(0, text.find('=')))) variables.push_back(text);
    }
    for (const auto& [name, value] : changes) variables.push_back(name + "=" + value);
    return variables;
  }

  static std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> list;
    for (auto& text : texts) list.push_back(text.data());
    list.push_back(nullptr);
    return list;
  }

  pid_t pid_ = -1;
  int ours_ = -1;
  std::string err_path_;
  std::string screen_;
};

// The lines a terminal would show: each piece between line ends and
// carriage returns, with the control sequences taken out.
std::vector<std::string> drawn_lines(const std::string& screen) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i <= screen.size(); ++i) {
    const char c = i < screen.size() ? screen[i] : '\n';
    if (c == '\x1b') {
      i = screen.find_first_of("ABCDJKm", i);
      if (i == std::string::npos) break;
    } else if (c == '\n' || c == '\r') {
      if (!line.empty()) lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  return lines;
}

// Every encoder the fake recorded has ended.
bool encoders_ended(const BatchFolder& folder) {
  for (int call = 1; call <= folder.encoder().calls(); ++call)
    if (test::process_alive(folder.encoder().pid(call))) return false;
  return true;
}

// --- a reader that goes away, a terminal that hangs up ---------------------

struct CloseCase {
  const char* label;
  std::vector<std::string> arguments;
};

class ClosedOutput : public ::testing::TestWithParam<CloseCase> {};

// Item 1's pass 1 waits for the test, so that the reader goes while the
// encoder runs, before the program writes what comes next (pass 1's end, a
// progress event); item 2 never starts.
TEST_P(ClosedOutput, StopsAsCtrlCDoesAndSumsUpOnStandardError) {
  BatchFolder folder;
  const std::string script = "trim(0,99)\r\n";
  test::write_file(folder.work("s.avs"), script);
  folder.write_ecl(
      {{folder.work("s.avs"), folder.work("1.m2v")}, {folder.work("b.avi"), folder.work("2.m2v")}});
  folder.encoder().plan(1, "block");
  folder.encoder().plan("stream status 100000 0.05");
  std::vector<std::string> arguments = GetParam().arguments;
  arguments.insert(arguments.end(), {"--jobs=1", "list.ecl"});
  ConsoleRun run(folder, arguments, Output::pipe);

  EXPECT_FALSE(run.first_line().empty());
  ASSERT_TRUE(folder.encoder().wait_started(1));
  run.close_ours();            // `head -1` has its line and is gone
  folder.encoder().release();  // pass 1 writes a whole output and ends

  EXPECT_EQ(run.wait(), 141) << run.err();
  EXPECT_TRUE(test::wait_until([&] { return encoders_ended(folder); }, 10));
  EXPECT_EQ(test::read_file(folder.work("s.avs")), script);
  EXPECT_FALSE(std::filesystem::exists(folder.work("1.m2v"))) << "no output of a stopped item";
  EXPECT_NE(run.err().find("2 items: 0 OK, 0 FAILED, 0 SKIPPED, 1 STOPPED, 1 NOT RUN"),
            std::string::npos)
      << run.err();
}

INSTANTIATE_TEST_SUITE_P(BatchConsole, ClosedOutput,
                         ::testing::Values(CloseCase{"lines", {"--progress=lines"}},
                                           CloseCase{"json", {"--progress=json"}}),
                         [](const auto& info) { return std::string(info.param.label); });

// The terminal goes (a closed window, a dropped ssh link): the kernel's
// SIGHUP, and writes to the terminal fail after it. Standard error is a
// file here, as with `2>log`: the summary lands there, without the live
// bar's escape sequences.
TEST(BatchConsole, AHangupStopsAsCtrlCDoesWith129) {
  BatchFolder folder;
  const std::string script = "trim(0,99)\r\n";
  test::write_file(folder.work("s.avs"), script);
  folder.write_ecl({{folder.work("s.avs"), folder.work("1.m2v")}});
  folder.encoder().plan("stream status 100000 0.05");
  ConsoleRun run(folder, {"list.ecl"}, Output::controlling_terminal, {{"TERM", "xterm"}});
  ASSERT_TRUE(folder.encoder().wait_started(1));
  ASSERT_TRUE(test::wait_until([&] { return std::filesystem::exists(folder.work("1.m2v")); }));

  run.close_ours();

  EXPECT_EQ(run.wait(), 129) << run.err();
  EXPECT_TRUE(test::wait_until([&] { return encoders_ended(folder); }, 10));
  EXPECT_EQ(test::read_file(folder.work("s.avs")), script);
  EXPECT_FALSE(std::filesystem::exists(folder.work("1.m2v")));
  EXPECT_NE(run.err().find("1 item: 0 OK, 0 FAILED, 0 SKIPPED, 1 STOPPED"), std::string::npos)
      << run.err();
  EXPECT_EQ(run.err().find('\x1b'), std::string::npos) << "the live bar stays off a log file";
}

// --- terminals ---------------------------------------------------------------

// Two items with long output paths on a terminal of 40 columns: every drawn
// line fits, the batch line keeps its percent, the summary its words.
TEST(BatchConsole, FortyColumnsKeepThePercentAndEachResultWord) {
  BatchFolder folder;
  const std::string deep = folder.work("a folder with a long name/and another one");
  std::filesystem::create_directories(deep);
  folder.write_ecl({{folder.work("a.avi"), deep + "/first output.m2v"},
                    {folder.work("b.avi"), deep + "/second output.m2v"}});
  folder.encoder().plan("stream status 20 0.05");
  folder.encoder().plan(4, "missing exit 1");
  ConsoleRun run(folder, {"--jobs=1", "list.ecl"}, Output::terminal, {{"TERM", "xterm"}}, 40);
  EXPECT_EQ(run.wait(), 1) << run.err();

  const auto lines = drawn_lines(run.screen());
  bool percent_seen = false;
  for (const auto& line : lines) {
    SCOPED_TRACE(line);
    // A failure's report is shown whole, as it scrolls away.
    if (!line.starts_with("  ") && !line.starts_with("item 2 FAILED")) {
      EXPECT_LE(line.size(), 40u);
    }
    if (line.starts_with("batch ")) {
      EXPECT_TRUE(std::regex_search(line, std::regex(R"(^batch \d/2 items  \d+\.\d %)")));
      percent_seen = true;
    }
  }
  EXPECT_TRUE(percent_seen) << run.screen();
  std::set<std::string> rows;
  for (const auto& line : lines)
    if (std::regex_search(line, std::regex(R"(^   [12]  \S.*\.\.\..*  (OK|FAILED))")))
      rows.insert(line.substr(0, 4));
  EXPECT_EQ(rows.size(), 2u) << "both rows, paths shortened in the middle:\n" << run.screen();
  EXPECT_NE(run.screen().find("2 items: 1 OK, 1 FAILED,"), std::string::npos) << run.screen();
}

struct TermCase {
  const char* label;
  const char* term;
  bool escapes;
};

class TerminalType : public ::testing::TestWithParam<TermCase> {};

// Either way the summary keeps to the terminal's width.
TEST_P(TerminalType, DumbGetsPlainLines) {
  BatchFolder folder;
  folder.write_ecl({{folder.work("a.avi"), folder.work("a.m2v")}});
  folder.encoder().plan("stream status 10 0.05");
  ConsoleRun run(folder, {"list.ecl"}, Output::terminal,
                 {{"TERM", GetParam().term}, {"NO_COLOR", ""}}, 40);
  EXPECT_EQ(run.wait(), 0) << run.err();
  const auto lines = drawn_lines(run.screen());
  const auto row = std::find_if(lines.begin(), lines.end(),
                                [](const std::string& line) { return line.starts_with("   1  "); });
  ASSERT_NE(row, lines.end()) << run.screen();
  EXPECT_LE(row->size(), 40u) << "the summary keeps to the terminal's width";
  EXPECT_TRUE(row->ends_with("  OK")) << *row;
  EXPECT_EQ(run.screen().find('\x1b') != std::string::npos, GetParam().escapes) << run.screen();
  EXPECT_NE(run.screen().find("1 item: 1 OK"), std::string::npos) << run.screen();
  if (!GetParam().escapes) {
    EXPECT_NE(run.screen().find("item 1 pass 2 done\n"), std::string::npos) << run.screen();
  }
}

INSTANTIATE_TEST_SUITE_P(BatchConsole, TerminalType,
                         ::testing::Values(TermCase{"dumb", "dumb", false},
                                           TermCase{"xterm", "xterm", true}),
                         [](const auto& info) { return std::string(info.param.label); });

// An encoder's last lines that would recolour the terminal, set its title,
// ring its bell and hold a NUL reach the terminal as codes to read, the
// program's own drawing left as it is.
TEST(BatchConsole, TheEncodersControlCharactersReachNoTerminal) {
  BatchFolder folder;
  folder.write_ecl({{folder.work("a.avi"), folder.work("a.m2v")}});
  folder.encoder().plan(
      "missing print \\x1b[31mred\\x1b[0m_\\x1b]0;owned\\x07 print nul\\x00here exit 1");
  ConsoleRun run(folder, {"list.ecl"}, Output::terminal, {{"TERM", "xterm"}, {"NO_COLOR", "1"}});
  EXPECT_EQ(run.wait(), 1) << run.err();
  for (const char* raw : {"\x1b[31m", "\x1b]", "\a"})
    EXPECT_EQ(run.screen().find(raw), std::string::npos) << run.screen();
  EXPECT_EQ(run.screen().find('\0'), std::string::npos) << run.screen();
  EXPECT_NE(run.screen().find("    \\x1b[31mred\\x1b[0m \\x1b]0;owned\\x07\n    nul\\x00here\n"),
            std::string::npos)
      << run.screen();
}

}  // namespace
}  // namespace kobl
