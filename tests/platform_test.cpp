/*
 * Checks the platform layer against the real system: finding the settings folder, reading and
 * writing text files, editing files in place, and starting child processes and waiting for them.
 * File tests work in a scratch folder and compare return values with the bytes on disk. Process
 * tests make that folder the current directory, write small shell scripts into bin/ and read back
 * the text files the scripts leave. The last group swaps in replacement system calls through
 * posix::ScopedCalls to force errors that are hard to provoke. Environment variables, signal
 * handling and the current directory belong to the whole process, so scope objects and the fixture
 * restore them.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix_calls.h"
#include "support/test_support.h"

namespace kobl::platform {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// --- Settings folder ----------------------------------------------------------

// Sets or unsets one environment variable and puts the old value back after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied because the calls below may invalidate the pointer from getenv. A
    // variable that was not set leaves saved_ empty, which tells the destructor to unset it again,
    // not to set it to "".
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (saved_)
      ::setenv(name_, saved_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Held as a bare pointer and used again in the destructor, so the name must outlive this object;
  // the tests pass string literals.
  const char* name_;
  std::optional<std::string> saved_;
};

struct SettingsCase {
  const char* xdg;       // nullptr: unset; "@" stands for the scratch folder
  const char* home;      // the same
  const char* expected;  // the same; "" when no folder can be named
};

// Replaces a leading "@" by the scratch folder: with /tmp/d, "@/cfg" becomes "/tmp/d/cfg", while
// "relative/cfg" and "" come back unchanged.
std::string at(const TempDir& dir, const char* text) {
  std::string value = text;
  if (!value.empty() && value[0] == '@') value = dir.path().string() + value.substr(1);
  return value;
}

// GoogleTest prints the parameter with this when a row fails. Null pointers are replaced first,
// because streaming a null char pointer is undefined.
std::ostream& operator<<(std::ostream& out, const SettingsCase& c) {
  return out << "XDG_CONFIG_HOME=" << (c.xdg ? c.xdg : "(unset)")
             << " HOME=" << (c.home ? c.home : "(unset)");
}

class SettingsFolder : public testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsFolder, NamesAndCreatesTheFolder) {
  TempDir dir;
  // A regular file for the rows that put something other than a folder in the way of the path.
  write_file(dir.file("plain"), "");
  const auto& c = GetParam();
  // These strings own the text that c_str() hands to setenv below. Null and "" both become an
  // empty string here, so the next two lines look at the table's pointer again to tell an unset
  // variable from an empty one.
  const std::string xdg = c.xdg ? at(dir, c.xdg) : "", home = c.home ? at(dir, c.home) : "";
  ScopedEnv xdg_env("XDG_CONFIG_HOME", c.xdg ? xdg.c_str() : nullptr);
  ScopedEnv home_env("HOME", c.home ? home.c_str() : nullptr);

  const std::string expected = at(dir, c.expected);
  EXPECT_EQ(settings_directory(), expected);
  // An empty expectation means that no folder could be named, so there is nothing to look for on
  // disk.
  if (!expected.empty()) {
    EXPECT_TRUE(fs::is_directory(expected));
  }
}

// An unset, empty or relative XDG_CONFIG_HOME falls back to .config under HOME. One that is
// absolute but cannot be created does not: the last two rows expect "" although their HOME is
// usable. Trailing slashes are dropped, so "@/cfg//" gives "@/cfg".
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsFolder,
    testing::Values(SettingsCase{"@/cfg", "@/home", "@/cfg"},
                    SettingsCase{"@/new/deeper/cfg", nullptr, "@/new/deeper/cfg"},
                    SettingsCase{"@/cfg//", "@/home", "@/cfg"},
                    SettingsCase{"", "@/home", "@/home/.config"},
                    SettingsCase{nullptr, "@/home", "@/home/.config"},
                    SettingsCase{nullptr, "@/home/", "@/home/.config"},
                    // Relative paths are invalid there by the XDG rules.
                    SettingsCase{"relative/cfg", "@/home", "@/home/.config"},
                    SettingsCase{nullptr, nullptr, ""}, SettingsCase{"", "", ""},
                    // A file in the way: nothing can be created there.
                    SettingsCase{"@/plain/cfg", "@/home", ""},
                    SettingsCase{"@/plain", "@/home", ""}));

// --- Files ------------------------------------------------------------------

TEST(FileExists, OnlyForRegularFiles) {
  TempDir dir;
  write_file(dir.file("file"), "x");
  fs::create_directory(dir.file("folder"));
  fs::create_directory_symlink(dir.file("folder"), dir.file("link-to-folder"));
  fs::create_symlink(dir.file("file"), dir.file("link-to-file"));
  // The target "gone" is never created. Links are judged by what they lead to, so this one counts
  // as no file, just as the link to a folder does.
  fs::create_symlink(dir.file("gone"), dir.file("dangling"));

  EXPECT_TRUE(file_exists(dir.file("file")));
  EXPECT_TRUE(file_exists(dir.file("link-to-file")));
  EXPECT_FALSE(file_exists(dir.file("folder")));
  EXPECT_FALSE(file_exists(dir.file("link-to-folder")));
  EXPECT_FALSE(file_exists(dir.file("dangling")));
  EXPECT_FALSE(file_exists(dir.file("missing")));
  EXPECT_FALSE(file_exists(""));
}

struct ReadCase {
  std::string bytes, text;
};

// PrintToString escapes control characters, so a carriage return or a zero byte stays visible in a
// failure message.
std::ostream& operator<<(std::ostream& out, const ReadCase& c) {
  return out << testing::PrintToString(c.bytes);
}

class TextRead : public testing::TestWithParam<ReadCase> {};

TEST_P(TextRead, TurnsCrLfIntoLf) {
  TempDir dir;
  write_file(dir.file("t"), GetParam().bytes);
  EXPECT_EQ(read_text_file(dir.file("t")), GetParam().text);
}

// A carriage return is dropped just where a line feed follows it directly, and the result is not
// scanned again: "a\r\r\nb" keeps its first one and gives "a\r\nb". The last row passes lengths 6
// and 5 because a plain literal would end at its zero byte.
INSTANTIATE_TEST_SUITE_P(
    Table, TextRead,
    testing::Values(ReadCase{"", ""}, ReadCase{"a\r\nb\r\n", "a\nb\n"}, ReadCase{"a\nb", "a\nb"},
                    ReadCase{"a\rb", "a\rb"}, ReadCase{"end\r", "end\r"}, ReadCase{"\r", "\r"},
                    ReadCase{"a\r\r\nb", "a\r\nb"}, ReadCase{"\r\n\r\n", "\n\n"},
                    ReadCase{"\n\r", "\n\r"},
                    ReadCase{std::string("a\0\r\nb\xff", 6), std::string("a\0\nb\xff", 5)}));

TEST(TextFile, LargeFileReadWhole) {
  TempDir dir;
  std::string bytes, text;
  // Gives 300000 bytes on disk and 250000 characters after the line ends are converted.
  for (int i = 0; i < 50000; ++i) bytes += "line\r\n", text += "line\n";
  write_file(dir.file("big"), bytes);
  EXPECT_EQ(read_text_file(dir.file("big")), text);
}

TEST(TextFile, ReadFailsForMissingFileAndFolder) {
  TempDir dir;
  // A failure is nullopt and not empty text, since an empty file reads successfully as "".
  EXPECT_EQ(read_text_file(dir.file("missing")), std::nullopt);
  EXPECT_EQ(read_text_file(dir.path().string()), std::nullopt);
}

TEST(TextFile, WriteGoesOutAsCrLfAndReadsBack) {
  TempDir dir;
  const std::string path = dir.file("s.txt");
  // The old 44 bytes are more than the 30 that the new text takes on disk, so a write that did not
  // truncate would leave a remainder behind.
  write_file(path, "a much longer old content that must vanish\r\n");
  const std::string text = "mencpath=x\nlavparam=\rq\n\nend";
  ASSERT_TRUE(write_text_file(path, text));
  // A line feed becomes CR LF, also on the blank line. The lone carriage return passes through,
  // and no line end is added after "end", which is why the text reads back unchanged.
  EXPECT_EQ(read_file(path), "mencpath=x\r\nlavparam=\rq\r\n\r\nend");
  EXPECT_EQ(read_text_file(path), text);
}

TEST(TextFile, WriteAndCreateFailWhereNoFileCanBe) {
  TempDir dir;
  // A missing parent folder is a failure; it is not created on the way.
  EXPECT_FALSE(write_text_file(dir.file("missing/s.txt"), "x"));
  EXPECT_FALSE(write_text_file(dir.path().string(), "x"));
  EXPECT_FALSE(create_empty_file(dir.file("missing/out.m2v")));
  EXPECT_FALSE(create_empty_file(dir.path().string()));
}

TEST(CreateEmptyFile, CreatesOrEmpties) {
  TempDir dir;
  ASSERT_TRUE(create_empty_file(dir.file("new")));
  EXPECT_EQ(fs::file_size(dir.file("new")), 0u);
  // With content already there, success also requires that the old bytes are gone.
  write_file(dir.file("old"), "content");
  ASSERT_TRUE(create_empty_file(dir.file("old")));
  EXPECT_EQ(read_file(dir.file("old")), "");
}

// --- EditableFile -----------------------------------------------------------

TEST(EditableFile, RefusesWhatIsNoWritableRegularFile) {
  TempDir dir;
  fs::create_directory(dir.file("folder"));
  EXPECT_FALSE(EditableFile::open(dir.file("missing")));
  // The refused open must not have created the file as a side effect.
  EXPECT_FALSE(fs::exists(dir.file("missing")));
  EXPECT_FALSE(EditableFile::open(dir.file("folder")));
  // A device can be opened for writing, so it is the check for a regular file that has to refuse
  // it.
  EXPECT_FALSE(EditableFile::open("/dev/null"));
  // A program being run cannot be written, not even by root.
  EXPECT_FALSE(EditableFile::open(fs::read_symlink("/proc/self/exe").string()));
}

TEST(EditableFile, RefusesReadOnlyFile) {
  TempDir dir;
  const std::string path = dir.file("ro.avs");
  write_file(path, "trim(0,100)");
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Tries what the mode bits mean for this user, since root may write regardless of them. Opening
  // with in and out does not truncate, so the content compared below is untouched by the attempt.
  if (std::fstream(path, std::ios::in | std::ios::out))
    GTEST_SKIP() << "this user may write read-only files (root)";
  EXPECT_FALSE(EditableFile::open(path));
  EXPECT_EQ(read_file(path), "trim(0,100)");
}

// "head\r\n" is 6 bytes long, so offset 6 is the start of the trim line. The offset counts bytes
// both in the file and in the new content, which is passed whole.
TEST(EditableFile, RewriteGrowsAndShrinksAndKeepsThePrefix) {
  TempDir dir;
  const std::string path = dir.file("s.avs");
  write_file(path, "head\r\ntrim(0,99)\r\ntail");
  auto file = EditableFile::open(path);
  ASSERT_TRUE(file);
  ASSERT_EQ(file->read_all(), "head\r\ntrim(0,99)\r\ntail");

  // Bytes before `from` are not written: a different prefix stays unseen.
  ASSERT_TRUE(file->rewrite_from("HEAD\r\ntrim(0,102)\r\ntail", 6));
  EXPECT_EQ(read_file(path), "head\r\ntrim(0,102)\r\ntail");
  // Reading again after a write must begin at the start of the file, wherever the rewrite left the
  // file position.
  EXPECT_EQ(file->read_all(), "head\r\ntrim(0,102)\r\ntail");

  ASSERT_TRUE(file->rewrite_from("head\r\ntrim(0,9)", 6));
  EXPECT_EQ(read_file(path), "head\r\ntrim(0,9)");
  // Here the offset equals the length of the content: there is nothing to write, and the file is
  // just cut to 2 bytes.
  ASSERT_TRUE(file->rewrite_from("he", 2));
  EXPECT_EQ(read_file(path), "he");
}

TEST(EditableFile, LargeContentReadWhole) {
  TempDir dir;
  // The short "end" after 200000 equal bytes shows whether the last piece of a read in several
  // steps was lost.
  const std::string content(200000, 'x');
  write_file(dir.file("big"), content + "end");
  auto file = EditableFile::open(dir.file("big"));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->read_all(), content + "end");
}

// Counts the entries in /proc/self/fd. The directory handle that the iterator itself opens is part
// of the count, but it is there in both counts of a comparison and cancels out.
std::size_t open_handles() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

TEST(EditableFile, MovesAndClosesEachHandleOnce) {
  TempDir dir;
  write_file(dir.file("a"), "A");
  write_file(dir.file("b"), "B");
  const std::size_t before = open_handles();
  {
    auto a = EditableFile::open(dir.file("a"));
    auto b = EditableFile::open(dir.file("b"));
    ASSERT_TRUE(a && b);
    // The handle now belongs to moved. The emptied object still lives until the end of the block
    // and must not close it a second time.
    EditableFile moved(std::move(*a));
    EXPECT_EQ(moved.read_all(), "A");
    moved = std::move(*b);  // closes the handle of "a"
    // All three objects are alive, yet one handle is left, that of "b".
    EXPECT_EQ(open_handles(), before + 1);
    EXPECT_EQ(moved.read_all(), "B");
  }
  // A handle left open by a move or a destructor would make this count larger than before.
  EXPECT_EQ(open_handles(), before);
}

// --- Processes --------------------------------------------------------------

// Runs each test in a scratch folder as the current directory, with helper
// scripts in its subfolder bin/, so that "ran in our folder" and "ran in the
// script's folder" differ.
class Process : public testing::Test {
 protected:
  // The old directory is read in the initializer list, before the body changes it.
  Process() : saved_cwd_(fs::current_path()) {
    fs::current_path(dir_.path());
    fs::create_directory("bin");
  }
  // Runs before the members are destroyed, so the process has left the scratch folder by the time
  // dir_ goes away.
  ~Process() override { fs::current_path(saved_cwd_); }

  // Writes bin/<name> as an executable shell script; returns its full path.
  std::string script(const std::string& name, const std::string& body) {
    const std::string path = dir_.file("bin/" + name);
    write_file(path, "#!/bin/sh\n" + body + "\n");
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    return path;
  }

  // Throws when the start fails, because the ASSERT macros cannot be used in a function that
  // returns a value. GoogleTest turns the exception into a test failure.
  ProcessEnd run(const std::string& module, const std::string& line) {
    const auto pid = start_process(module, line);
    if (!pid) throw std::runtime_error("could not start " + module);
    return wait_process(*pid);
  }

  TempDir dir_;
  fs::path saved_cwd_;
};

// Records its arguments one per line, then its folder and scheduling.
const char* const recorder = R"(printf '%s\n' "$@" > args.txt
pwd -P > cwd.txt
read -r stat < /proc/$$/stat
set -- ${stat##*) }
shift 16
echo "$1" > nice.txt
echo "${23}" > policy.txt)";

// Waits (at most 10 s) for the file "go" before it records.
const char* const waiting_recorder = R"(i=0
while [ ! -e go ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done
)";

// Drops the line end that the recorder's commands write; an empty file gives "".
std::string first_line(const std::string& path) {
  std::istringstream in(read_file(path));
  std::string line;
  std::getline(in, line);
  return line;
}

TEST_F(Process, PassesTheArgumentsExactlyAndRunsInOurFolder) {
  const std::string module = script("record", recorder);
  // The script prints "$@", which leaves out argument zero, so "bin/record" is not in the expected
  // list. The empty argument shows up as an empty line, and the two backslashes stay two because
  // no quote follows them.
  const auto end = run(module, R"("bin/record" plain "with  blanks" "quote\"inside" "" tail\\)");
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.code, 0);
  EXPECT_EQ(read_file("args.txt"), "plain\nwith  blanks\nquote\"inside\n\ntail\\\\\n");
  // pwd -P prints the path with links resolved, so the expected path has to be resolved too.
  EXPECT_EQ(first_line("cwd.txt"), fs::canonical(dir_.path()).string());
}

TEST_F(Process, ArgumentZeroComesFromTheLineAndTheModuleFromItsPath) {
  // Starts a real program and not a script, because for a script the kernel replaces argument zero
  // with the interpreter. The shell dumps its own argument list, whose entries end in zero bytes,
  // with one entry per line.
  const auto end = run("/bin/sh", R"(shell-zero -c "tr '\0' '\n' < /proc/$$/cmdline > argv.txt")");
  ASSERT_TRUE(end.exited);
  EXPECT_EQ(read_file("argv.txt"),
            "shell-zero\n-c\ntr '\\0' '\\n' < /proc/$$/cmdline > argv.txt\n");
}

TEST_F(Process, EmptyLineStillStartsTheModule) {
  script("record", recorder);
  EXPECT_EQ(run("bin/record", "").code, 0);
  EXPECT_EQ(read_file("args.txt"), "\n");  // printf runs once with no arguments
}

TEST_F(Process, RelativeModuleResolvesAgainstTheCurrentFolderWithoutSearchPath) {
  script("record", recorder);
  EXPECT_EQ(run("bin/record", "record one").code, 0);
  EXPECT_EQ(read_file("args.txt"), "one\n");
  // "sh" is on the search path, but not in our folder.
  EXPECT_EQ(start_process("sh", "sh -c true"), std::nullopt);
}

TEST_F(Process, InheritsTheStandardHandlesAndNoOtherDescriptor) {
  // A stream opened without close-on-exec, as a parent's pipe might be.
  std::FILE* held = std::fopen(dir_.file("held.txt").c_str(), "w");
  ASSERT_NE(held, nullptr);
  // The child can look the stream up just by its number, so the number is built into the script:
  // with 5 it loops over 0 1 2 5 and the last line must be "5 closed".
  const std::string fd = std::to_string(fileno(held));
  script("fds", "for n in 0 1 2 " + fd +
                    "; do [ -e /proc/$$/fd/$n ] && echo \"$n open\" || echo \"$n closed\"; "
                    "done > fds.txt");
  EXPECT_EQ(run("bin/fds", "fds").code, 0);
  std::fclose(held);
  EXPECT_EQ(read_file("fds.txt"), "0 open\n1 open\n2 open\n" + fd + " closed\n");
}

TEST_F(Process, LowerPriorityGivesTheBelowNormalNiceValue) {
  script("wait-record", std::string(waiting_recorder) + recorder);
  const auto pid = start_process("bin/wait-record", "wait-record");
  ASSERT_TRUE(pid);
  // The script is still waiting for "go", so the new priority is in place before it records.
  // Without the wait the script could read its nice value too early.
  lower_priority(*pid);
  write_file("go", "");
  EXPECT_EQ(wait_process(*pid).code, 0);
  // The recorder cuts the stat line after the last ")", which makes $1 field 3. Shifting by 16
  // makes it field 19, the nice value, and ${23} is then field 41, the policy.
  EXPECT_EQ(first_line("nice.txt"), std::to_string(below_normal_nice));
}

int policy_of_this_thread() {
  std::string stat = read_file("/proc/thread-self/stat");
  // The command name in parentheses may hold blanks or parentheses itself, so counting starts
  // after the last ")" and its blank, at field 3.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  // Reads 39 fields, 3 to 41, each replacing the one before.
  for (int i = 3; i <= 41; ++i) fields >> field;  // field 41: the policy
  return std::stoi(field);
}

// Without CAP_SYS_NICE and RLIMIT_NICE headroom (an ordinary user) the
// kernel lets no process leave SCHED_IDLE: then the child must still start,
// at the idle policy. The child tries to leave it itself to tell the cases.
TEST_F(Process, ChildOfAnIdleThreadRunsAtTheNormalPolicyWhereAllowed) {
  // The attempt to leave the idle policy comes after the recorder, so it cannot change the policy
  // already written to policy.txt. The marker file appears just when chrt succeeds.
  script("record",
         std::string(recorder) + "\nif chrt -o -p 0 $$ 2>/dev/null; then : > may-leave-idle; fi");
  constexpr int sched_idle = 5;
  int spawner_policy = -1;
  std::optional<ProcessId> pid;
  // Uses a thread of its own, so that the test's main thread does not stay idle for the tests
  // after this one.
  std::thread spawner([&] {
    set_current_thread_idle();
    spawner_policy = policy_of_this_thread();
    pid = start_process("bin/record", "record");
  });
  // After the join the values that the thread wrote can be read without a lock.
  spawner.join();
  ASSERT_EQ(spawner_policy, sched_idle);
  ASSERT_TRUE(pid);
  EXPECT_EQ(wait_process(*pid).code, 0);
  const std::string sched_other = "0";
  EXPECT_EQ(first_line("policy.txt"),
            fs::exists("may-leave-idle") ? sched_other : std::to_string(sched_idle));
}

// Linux keeps 16 bytes for a thread name, the closing zero included. The line feed in the expected
// text comes from reading comm.
TEST(Thread, NameIsCutTo15Characters) {
  std::string name;
  std::thread named([&] {
    name_current_thread("menc-with-a-long-name");
    name = read_file("/proc/thread-self/comm");
  });
  named.join();
  EXPECT_EQ(name, "menc-with-a-lon\n");
}

// Ignores a signal in this process for one scope.
class ScopedIgnore {
 public:
  // std::signal returns the handler it replaces, which the destructor installs again. An ignored
  // signal, unlike a handler, stays ignored through exec, so a child inherits it unless the start
  // resets it.
  explicit ScopedIgnore(int signal) : signal_(signal), old_(std::signal(signal, SIG_IGN)) {}
  ~ScopedIgnore() { std::signal(signal_, old_); }

 private:
  int signal_;
  void (*old_)(int);
};

struct EndCase {
  const char* body;
  ProcessEnd expected;
};

std::ostream& operator<<(std::ostream& out, const EndCase& c) { return out << c.body; }

class ProcessEndTable : public Process, public testing::WithParamInterface<EndCase> {};

TEST_P(ProcessEndTable, ReportsHowTheProcessEnded) {
  // What we ignore, the encoder still gets at the default.
  const ScopedIgnore pipe(SIGPIPE), term(SIGTERM);
  script("end", GetParam().body);
  // If the child inherited the ignored signals, the rows with TERM and PIPE would run on through
  // their sleep and end with exit code 0.
  const ProcessEnd end = run("bin/end", "end");
  EXPECT_EQ(end.exited, GetParam().expected.exited);
  EXPECT_EQ(end.code, GetParam().expected.code);
  EXPECT_EQ(end.signal, GetParam().expected.signal);
}

// The three values are exited, code and signal; the one that does not apply is 0. A process ended
// by a signal therefore has code 0 too, and exited is what separates it from success.
INSTANTIATE_TEST_SUITE_P(Table, ProcessEndTable,
                         testing::Values(EndCase{"exit 0", {true, 0, 0}},
                                         EndCase{"exit 3", {true, 3, 0}},
                                         // An exit status has 8 bits here: 259 arrives as 3, and
                                         // the wait ends all the same.
                                         EndCase{"exit 259", {true, 3, 0}},
                                         EndCase{"exit 255", {true, 255, 0}},
                                         EndCase{"kill -TERM $$; sleep 2", {false, 0, SIGTERM}},
                                         EndCase{"kill -PIPE $$; sleep 2", {false, 0, SIGPIPE}},
                                         EndCase{"kill -KILL $$", {false, 0, SIGKILL}}));

struct StartFailure {
  const char* name;
  const char* content;  // nullptr: nothing written
  bool executable;
};

std::ostream& operator<<(std::ostream& out, const StartFailure& c) {
  return out << "module \"" << c.name << "\"";
}

class StartFailureTable : public Process, public testing::WithParamInterface<StartFailure> {};

TEST_P(StartFailureTable, GivesNoProcess) {
  const auto& c = GetParam();
  if (c.content) write_file(c.name, c.content);
  // Applies just to rows that also write a file, since setting permissions on a missing path
  // throws.
  if (c.executable) fs::permissions(c.name, fs::perms::owner_all);
  // The name is quoted so that the empty one still forms an argument zero.
  EXPECT_EQ(start_process(c.name, std::string("\"") + c.name + "\" x"), std::nullopt);
}

// In the two interpreter rows the file exists and is executable, but exec itself fails. That error
// must reach the caller, and a script without an interpreter line must not be handed to a shell
// instead.
INSTANTIATE_TEST_SUITE_P(
    Table, StartFailureTable,
    testing::Values(StartFailure{"missing", nullptr, false},
                    StartFailure{"not-executable", "#!/bin/sh\nexit 0\n", false},
                    StartFailure{"bin", nullptr, false},  // a folder
                    StartFailure{"bad-interpreter", "#!/nonexistent/sh\nexit 0\n", true},
                    StartFailure{"no-interpreter-line", "exit 0\n", true},
                    StartFailure{"", nullptr, false}));

// --- Injected failures ----------------------------------------------------------

TEST_F(Process, WaitGoesOnAfterAnInterruption) {
  script("seven", "exit 7");
  // Static, so that the lambda reaches it without a capture. It is reset by hand because a static
  // keeps its value when the test is repeated in one process.
  static int waits;
  waits = 0;
  posix::Calls calls;
  // The first call fails without touching the child, so its exit status is still there for the
  // second, real call to collect.
  calls.waitpid = [](pid_t pid, int* status, int options) -> pid_t {
    if (++waits == 1) {
      errno = EINTR;
      return -1;
    }
    return ::waitpid(pid, status, options);
  };
  const posix::ScopedCalls injected(calls);
  const ProcessEnd end = run("bin/seven", "seven");
  EXPECT_EQ(waits, 2);
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.code, 7);
}

TEST(WaitProcess, NoChildOfOursIsAFailureNotASuccess) {
  // Process 1 is not a child of the test, so there is no status to collect. The result must not
  // look like a clean exit.
  const ProcessEnd end = wait_process(1);
  EXPECT_FALSE(end.exited && end.code == 0);
}

TEST_F(Process, RefusedStartGivesNoProcess) {
  script("record", recorder);
  static int spawns;
  spawns = 0;
  posix::Calls calls;
  // posix_spawn returns its error number and does not report it through errno, so the replacement
  // does the same.
  calls.spawn = [](pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                   char* const[], char* const[]) {
    ++spawns;
    return ENOMEM;
  };
  const posix::ScopedCalls injected(calls);
  EXPECT_EQ(start_process("bin/record", "record"), std::nullopt);
  // One attempt: this error is not answered with a second try, unlike the refused policy in the
  // next test.
  EXPECT_EQ(spawns, 1);
  EXPECT_FALSE(fs::exists("args.txt"));
}

// An ordinary user may not leave SCHED_IDLE (the kernel says EPERM); the
// encoder must start all the same, then at the idle policy of its caller.
TEST_F(Process, RefusedNormalPolicyStartsWithTheInheritedOne) {
  script("record", recorder);
  static std::vector<bool> asked_for_policy;
  asked_for_policy.clear();
  posix::Calls calls;
  calls.spawn = [](pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                   const posix_spawnattr_t* attr, char* const argv[], char* const envp[]) {
    short flags = 0;
    ::posix_spawnattr_getflags(attr, &flags);
    // Records for each attempt whether it asked for a scheduling policy.
    asked_for_policy.push_back((flags & POSIX_SPAWN_SETSCHEDULER) != 0);
    // Refuses just the attempts that ask for a policy; the others go on to the real call, so the
    // retry starts a real child.
    if (asked_for_policy.back()) return EPERM;
    return ::posix_spawn(pid, path, actions, attr, argv, envp);
  };
  const posix::ScopedCalls injected(calls);
  const auto pid = start_process("bin/record", "record again");
  ASSERT_TRUE(pid);
  EXPECT_EQ(wait_process(*pid).code, 0);
  // Exactly two attempts, first with the policy and then without it.
  EXPECT_EQ(asked_for_policy, (std::vector<bool>{true, false}));
  EXPECT_EQ(read_file("args.txt"), "again\n");
}

}  // namespace
}  // namespace kobl::platform
