/*
 * Runs run_encoder against a fake encoder and checks the outcome it returns, the calls the fake
 * recorded and the state of the registry. The fixture supplies a scratch folder, the fake and a
 * registry; a plan string tells the fake how to behave. Where a test has to act during a run,
 * run_encoder is called on a worker thread, and the outcome is read after the join. Stops go
 * through the registry, which must have no running encoder once a run is over.
 */
#include "encode/run_encoder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string_view>
#include <thread>

#include "encode/build_command.h"
#include "platform/platform.h"
#include "support/fake_encoder.h"
#include "support/settings_home.h"
#include "support/test_support.h"

namespace kobl {
namespace {

constexpr int sched_other = 0;

// A blank and a double quote, so that the module path and its quoted form in
// the line are both tested; Windows names cannot hold a double quote.
std::string awkward(const std::string& head, const std::string& tail) {
  // On Linux awkward("enc", "dir") gives enc "x" dir, with real double quotes in the name.
  return head + (test::on_windows ? " 'x' " : " \"x\" ") + tail;
}

class RunEncoderTest : public ::testing::Test {
 protected:
  // Declared before fake, whose initializer uses its path; members are built in this order.
  test::TempDir dir;
  test::FakeEncoder fake{dir.path() / awkward("enc", "dir")};
  EncoderRegistry registry;

  std::string line(const std::string& rest) const {
    return quote_argument(fake.path()) + " " + rest;
  }
};

// A command from a Windows line.
platform::ProcessCommand command_of(const std::string& windows_line) {
  // The module is argument zero of the split line, so the line must hold at least one argument;
  // at(0) throws if it does not.
  const auto arguments = platform::split_command_line(windows_line);
  return {arguments.at(0), arguments, windows_line};
}

TEST_F(RunEncoderTest, RunsArgumentZeroWithTheArgumentsAtLowerPriority) {
  const std::string output = dir.file(awkward("out", "file.m2v"));
  const std::string command =
      line("plain \"with blank\" \"with \\\"quote\\\"\" -o " + quote_argument(output));

  // From an idle thread, as the worker calls it: the child must not inherit
  // the idle policy; only its nice value lowers it.
  EncoderOutcome outcome;
  std::thread worker([&] {
    platform::set_current_thread_idle();
    outcome = run_encoder(command_of(command), registry, 1);
  });
  worker.join();

  EXPECT_TRUE(outcome.started);
  EXPECT_TRUE(outcome.succeeded());
  // An assertion, because the checks below read the record of call 1.
  ASSERT_EQ(fake.calls(), 1);
  const auto call = fake.call(1);
  EXPECT_EQ(call.args,
            (std::vector<std::string>{"plain", "with blank", "with \"quote\"", "-o", output}));
  // The encoder has to run in our current directory and not in the folder it lies in.
  EXPECT_EQ(call.cwd, std::filesystem::canonical(std::filesystem::current_path()).string());
  EXPECT_EQ(call.nice, platform::below_normal_nice);
  EXPECT_EQ(call.policy, sched_other);
  EXPECT_EQ(test::read_file(output), "video");
  EXPECT_FALSE(registry.any_running());
}

struct EndCase {
  const char* plan;
  bool exited;
  int code;
  int signal;
};

class RunEncoderEnd : public RunEncoderTest {
 protected:
  // Runs the plans one after the other on the same fake and registry, so a run that left something
  // behind would disturb the next.
  void expect_ends(const std::vector<EndCase>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.plan);
      fake.plan(c.plan);
      const auto outcome = run_encoder(command_of(line("-o x")), registry, 1);
      EXPECT_TRUE(outcome.started);
      EXPECT_EQ(outcome.end.exited, c.exited);
      EXPECT_EQ(outcome.end.code, c.code);
      EXPECT_EQ(outcome.end.signal, c.signal);
      // Code 0 alone is no success: a run ended by signal 9 also has code 0, but exited is false.
      EXPECT_EQ(outcome.succeeded(), c.exited && c.code == 0);
      EXPECT_FALSE(outcome.stopped);
    }
  }
};

TEST_F(RunEncoderEnd, ReportsTheExitCode) {
  expect_ends(
      {{"output", true, 0, 0}, {"output exit 3", true, 3, 0}, {"missing exit 255", true, 255, 0}});
}

TEST_F(RunEncoderEnd, ReportsTheSignalThatStoppedTheEncoder) {
  if (test::on_windows) GTEST_SKIP() << "Windows has no signals; a crash ends with a status there";
  expect_ends({{"output signal 9", false, 0, 9}, {"missing signal 15", false, 0, 15}});
}

TEST_F(RunEncoderEnd, ReportsACrashAsItsStatus) {
  if (!test::on_windows) GTEST_SKIP() << "a crash on Linux is a signal, tested above";
  // The code is an int, so this status arrives as the negative number -1073741819.
  expect_ends({{"missing crash", true, static_cast<int>(0xC0000005u), 0}});
}

TEST_F(RunEncoderTest, AFailedStartSaysWhyAndRegistersNothing) {
  const std::string not_executable = dir.file("plain file");
  test::write_file(not_executable, "#!/bin/sh\n");
  // A path that does not exist, a folder, and a file written without execute permission.
  for (const std::string& module : {dir.file("missing"), dir.path().string(), not_executable}) {
    SCOPED_TRACE(module);
    const auto outcome = run_encoder(command_of(quote_argument(module) + " -o x"), registry, 1);

    EXPECT_FALSE(outcome.started);
    EXPECT_FALSE(outcome.stopped);
    EXPECT_FALSE(outcome.succeeded());
    // The error converts to false when it holds a failure, and its reason must still carry text.
    EXPECT_FALSE(outcome.start_error);
    EXPECT_FALSE(outcome.start_error.reason().empty());
    EXPECT_FALSE(registry.any_running());
  }
}

TEST_F(RunEncoderTest, ARelativeEncoderPathAndRelativeFilesResolveInOurDirectory) {
  const test::CurrentFolder inside(dir.path());
  // Both this path and out.m2v in the line are relative to the folder entered above, so the run
  // works just if neither is resolved elsewhere.
  const std::string relative = std::filesystem::relative(fake.path(), dir.path()).string();

  const auto outcome =
      run_encoder(command_of(quote_argument(relative) + " -o out.m2v"), registry, 1);

  EXPECT_TRUE(outcome.succeeded());
  EXPECT_EQ(fake.call(1).cwd, std::filesystem::canonical(dir.path()).string());
  EXPECT_EQ(test::read_file(dir.file("out.m2v")), "video");
}

TEST_F(RunEncoderTest, APassEndsWhenTheEncoderEndsThoughAChildHoldsItsOutput) {
  if (test::on_windows) GTEST_SKIP() << "the Windows fake encoder leaves no child behind";
  fake.plan("output linger say first say last");
  std::string output;
  EncoderOutcome outcome;
  // Set after outcome is assigned and polled from the test thread, hence atomic.
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    // The output may arrive in several pieces, so they are joined before the comparison.
    outcome = run_encoder(command_of(line("-o x")), registry, 1,
                          [&](std::string_view chunk) { output += chunk; });
    returned = true;
  });
  const bool ended = test::wait_until([&] { return returned.load(); }, 30);
  // Comes before the join and whether or not the wait succeeded: if the run did wait for the
  // child, releasing it lets the worker finish, and the test fails instead of hanging.
  fake.release();
  worker.join();

  EXPECT_TRUE(ended) << "the pass waited for the child";
  EXPECT_TRUE(outcome.succeeded());
  EXPECT_EQ(output, "first\nlast\n") << "what the encoder wrote before it ended is all read";
}

// --- Stopping from another thread ------------------------------------------------

TEST_F(RunEncoderTest, AStopRequestedBeforeTheStartStartsNothing) {
  // The registry remembers the stop, so a run that begins afterwards reports stopped without
  // starting a process.
  registry.stop_all();

  const auto outcome = run_encoder(command_of(line("-o x")), registry, 1);

  EXPECT_FALSE(outcome.started);
  EXPECT_TRUE(outcome.stopped);
  EXPECT_EQ(fake.calls(), 0);
}

// How a stopped encoder ends: SIGTERM or, after a kill, SIGKILL on Linux;
// on Windows both are the Ctrl+Break status (a kill uses it too).
platform::ProcessEnd stopped_end(bool killed) {
  if (test::on_windows) return {true, static_cast<int>(0xC000013Au), 0};
  return {false, 0, killed ? 9 : 15};
}

// Starts the fake with `plan` on a worker, stops it (killing it when
// `kill`), and checks how the run ended.
void expect_stopped(const std::string& plan, bool kill) {
  test::TempDir own;
  const test::FakeEncoder encoder(own.path() / "enc");
  encoder.plan(plan);
  EncoderRegistry registry;
  EncoderOutcome outcome;
  std::thread worker([&] {
    outcome = run_encoder(command_of(quote_argument(encoder.path()) + " -o x"), registry, 1);
  });
  ASSERT_TRUE(encoder.wait_started(1));
  EXPECT_TRUE(registry.any_running());

  // The encoder is running by now, so started is expected to be true below, in contrast to a stop
  // requested before the start.
  registry.stop_all();
  if (kill) {
    // Ignored: the encoder runs on until it is killed.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Still running 200 ms after the stop, which shows that the plan ignores it and that the kill
    // is what ends the run.
    EXPECT_TRUE(registry.any_running());
    registry.kill_all();
  }
  // The worker returns when the encoder has ended; from then on outcome may be read here.
  worker.join();

  EXPECT_TRUE(outcome.started);
  EXPECT_TRUE(outcome.stopped);
  EXPECT_FALSE(outcome.succeeded());
  const platform::ProcessEnd expected = stopped_end(kill);
  EXPECT_EQ(outcome.end.exited, expected.exited);
  EXPECT_EQ(outcome.end.code, expected.code);
  EXPECT_EQ(outcome.end.signal, expected.signal);
  EXPECT_FALSE(registry.any_running());
  // Asks the system as well as the registry: the process itself must be gone, not just its entry.
  EXPECT_FALSE(platform::process_running(encoder.pid(1), ""));
}

TEST_F(RunEncoderTest, AStopEndsTheRunningEncoder) { expect_stopped("block", false); }

TEST_F(RunEncoderTest, AKillEndsAnEncoderThatIgnoresTheStop) {
  if (test::on_windows)
    GTEST_SKIP() << "without a console (as under CTest) a stop on Windows is already a kill: "
                    "nothing can ignore it";
  // On Linux the expected end is signal 9; a 15 here would mean that the first stop had worked
  // after all.
  expect_stopped("stubborn", true);
}

}  // namespace
}  // namespace kobl
