// The built program as a child process: unattended runs with "-ecl" close
// the program by themselves with exit code 0, and a request of the system
// to end (SIGTERM, SIGHUP, SIGINT) ends it as a close does.

#include <signal.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>

#include "support/fake_encoder.h"
#include "support/test_support.h"
#include "window/window_fixture.h"

namespace kobl::test {
namespace {

// Starts the built binary as a child process in a scratch folder and judges it from outside, by
// its exit status and the files it leaves. This fixture waits for a run to end by itself.
// ProgramEnd instead leaves the child running, holds it in a chosen encoder pass and sends it a
// signal. In both, the settings and job files must be in place before the child starts.
class Program : public ::testing::Test {
 protected:
  Program() {
    // Each call appends its arguments as one line to "calls" and does nothing else, so the script
    // never creates an output file.
    write_file(encoder, "#!/bin/sh\necho \"$@\" >> \"" + dir.file("calls") + "\"\n");
    std::filesystem::permissions(encoder, std::filesystem::perms::owner_all);
    // The extra first=1 line makes this file differ from the plain settings text, so a later match
    // proves that the program rewrote it.
    write_file(dir.file("KOBL_Settings.txt"),
               "first=1\r\n" + settings_text(encoder, "vbitrate=800", ""));
  }

  // Runs the program in the scratch folder; false when it did not end.
  bool run(const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Keeps the child off the real user's configuration; the offscreen platform lets it run
    // without a display.
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(dir.path().string()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(QString::fromStdString(dir.path().string()));
    process.start(KOBL_BINARY, args);
    // After 60 seconds, or when the program could not be started, this gives false, so a program
    // that waits for a user fails the test instead of hanging it.
    return process.waitForFinished(60000);
  }

  std::string ecl(const std::string& items) {
    write_file(dir.file("jobs.ecl"), "[general]\n" + items);
    return dir.file("jobs.ecl");
  }

  // Must stay first, since the encoder path is built from it. The process, declared last, is
  // destroyed first and so has ended before the folder goes.
  TempDir dir;
  const std::string encoder = dir.file("fake-mencoder");
  QProcess process;
};

TEST_F(Program, AnEclWithoutItemsClosesTheProgramAtOnce) {
  ASSERT_TRUE(run({"-ecl", QString::fromStdString(ecl(""))}));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 0);
  // Only the fake encoder creates this file, so its absence shows that no pass ran.
  EXPECT_FALSE(std::filesystem::exists(dir.file("calls")));
}

TEST_F(Program, AnUnattendedBatchRunsBothPassesAndEnds) {
  const std::string out = dir.file("out.m2v");
  const std::string items = "[item1]\nname=" + dir.file("in.avi") + "\nvid_file=" + out +
                            "\nencode_last=5\ngop_m=3\ngop_nm=4\n";
  ASSERT_TRUE(run({"-ecl", QString::fromStdString(ecl(items))}));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 0);
  const std::string calls = read_file(dir.file("calls"));
  EXPECT_NE(calls.find("vpass=1"), std::string::npos) << calls;
  EXPECT_NE(calls.find("vpass=2"), std::string::npos) << calls;
  // The fake encoder wrote no output, so this file comes from the program itself.
  EXPECT_TRUE(std::filesystem::exists(out));
  // Saved by the start-up's changes, without the range key.
  EXPECT_EQ(read_file(dir.file("KOBL_Settings.txt")), settings_text(encoder, "vbitrate=800", ""));
}

struct EndCase {
  const char* label;
  int signal;
  int pass;          // the pass running when the signal comes
  const char* plan;  // of that pass; "missing exit 1": it fails and its box holds the batch
};

class ProgramEnd : public ::testing::TestWithParam<EndCase> {
 protected:
  ProgramEnd() {
    write_file(dir.file("KOBL_Settings.txt"), settings_text(encoder.path(), "vbitrate=800", ""));
    write_file(script, script_text);
    write_file(dir.file("older.m2v"), "an older output");
    write_file(dir.file("jobs.ecl"),
               "[item1]\nname=" + script + "\nvid_file=" + output +
                   "\nencode_last=50\ngop_m=3\n[item2]\nname=" + dir.file("b.avi") +
                   "\nvid_file=" + dir.file("older.m2v") + "\nencode_last=50\n");
  }

  // Returns without waiting for the child; the tests synchronise through the encoder's
  // wait_started.
  void start() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(dir.path().string()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(QString::fromStdString(dir.path().string()));
    process.start(KOBL_BINARY, {"-ecl", QString::fromStdString(dir.file("jobs.ecl"))});
  }

  TempDir dir;
  FakeEncoder encoder{dir.path() / "encoder"};
  const std::string script = dir.file("s.avs");
  // The leading zero in 0100 and the CRLF line ends would expose a script rebuilt from parsed
  // numbers instead of restored.
  const std::string script_text = "AviSource(\"a.avi\")\r\ntrim(0,0100)\r\n";
  const std::string output = dir.file("1.m2v");
  QProcess process;
};

TEST_P(ProgramEnd, EndsAsACloseDoes) {
  const EndCase& c = GetParam();
  encoder.plan("stream");
  // Overrides the general plan for one pass: for a signal in pass 2, pass 1 just streams and pass
  // 2 is the one caught running.
  encoder.plan(c.pass, c.plan != nullptr ? c.plan : "stream status 100000 0.05");
  start();
  ASSERT_TRUE(encoder.wait_started(c.pass));
  const long running = encoder.pid(c.pass);
  // With the box: the item has failed and its script is back; its box
  // follows and holds the batch.
  const bool box = c.plan != nullptr;
  if (box) {
    ASSERT_TRUE(wait_until([&] { return read_file(script) == script_text; }));
  } else {
    // Without this check, the comparison at the end would also pass if the script had never been
    // changed.
    ASSERT_NE(read_file(script), script_text) << "widened while the pass runs";
  }

  ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), c.signal), 0);
  ASSERT_TRUE(process.waitForFinished(30000));
  // A signal left to its default action would show here as CrashExit.
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "not ended by the signal";
  EXPECT_EQ(process.exitCode(), 0);
  // Signal 0 delivers nothing and only tests whether the process id still exists.
  EXPECT_NE(::kill(static_cast<pid_t>(running), 0), 0) << "no encoder left running";
  // Item 1 takes calls 1 and 2, so a signal in pass 2 must leave the count at 2; a third call
  // would belong to item 2.
  EXPECT_EQ(encoder.calls(), c.pass) << "no later pass or item started";
  EXPECT_EQ(read_file(script), script_text) << "put back, byte for byte";
  if (!box) {
    EXPECT_FALSE(std::filesystem::exists(output)) << "the interrupted output is removed";
  }
  EXPECT_EQ(read_file(dir.file("older.m2v")), "an older output") << "not this run's";
}

// The labels become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Signals, ProgramEnd,
                         ::testing::Values(EndCase{"sigterm_in_pass_1", SIGTERM, 1, nullptr},
                                           EndCase{"sigterm_in_pass_2", SIGTERM, 2, nullptr},
                                           EndCase{"sighup_in_pass_1", SIGHUP, 1, nullptr},
                                           EndCase{"sigint_in_pass_2", SIGINT, 2, nullptr},
                                           EndCase{"sigterm_with_a_box_open", SIGTERM, 2,
                                                   "missing exit 1"}),
                         [](const auto& info) { return std::string(info.param.label); });

// A reader that went away is no request to end: the batch goes on.
TEST_F(ProgramEnd, AClosedPipeEndsNothing) {
  encoder.plan("stream status 100000 0.05");
  // Pass 1 waits for release(), so SIGPIPE is sent while the batch is in that pass. By default
  // that signal would kill the program.
  encoder.plan(1, "block");
  start();
  ASSERT_TRUE(encoder.wait_started(1));
  ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), SIGPIPE), 0);
  encoder.release();
  ASSERT_TRUE(encoder.wait_started(2)) << "the batch went on to pass 2";
  // Ends the batch during pass 2, and shows that a request to end still works after the SIGPIPE.
  ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), SIGTERM), 0);
  ASSERT_TRUE(process.waitForFinished(30000));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 0);
  EXPECT_EQ(read_file(script), script_text);
}

}  // namespace
}  // namespace kobl::test
