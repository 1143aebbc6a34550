#include "encode/run_encoder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "encode/build_command.h"
#include "platform/platform.h"
#include "support/fake_encoder.h"
#include "support/test_support.h"

namespace kobl {
namespace {

using test::DisplayCall;

constexpr const char* start_failed_text =
    "Could not start encoding. Maybe ecl file or settings file is invalid. You could copy the "
    "mencoder command out of the logbox and execute it in your command shell.";

constexpr int sched_other = 0;

// Puts the current directory back at the end of a test.
class CurrentDirectory {
 public:
  explicit CurrentDirectory(const std::filesystem::path& path)
      : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~CurrentDirectory() { std::filesystem::current_path(saved_); }

 private:
  std::filesystem::path saved_;
};

class RunEncoderTest : public ::testing::Test {
 protected:
  // A folder with a blank and a double quote, so the module path and its
  // quoted form in the line are both tested.
  test::TempDir dir;
  test::FakeEncoder fake{dir.path() / "enc \"x\" dir"};
  test::RecordingDisplay display;
  std::atomic<bool> encode_enabled{true};

  // The window's field names another program: the runner must start the
  // one that the command names.
  void SetUp() override { display.set_text(Field::e_menc, dir.file("not the encoder")); }

  std::string line(const std::string& rest) const {
    return quote_argument(fake.path()) + " " + rest;
  }
};

// A command from a Windows line, with a log text of its own.
CommandLine command_of(const std::string& windows_line) {
  return {platform::split_command_line(windows_line), windows_line, "logged: " + windows_line};
}

TEST_F(RunEncoderTest, LogsTheLineThenRunsArgumentZeroWithTheArgumentsAtLowerPriority) {
  const std::string output = dir.file("out \"1\" file.m2v");
  const std::string command =
      line("plain \"with blank\" \"with \\\"quote\\\"\" -o " + quote_argument(output));

  // From an idle thread, as the worker calls it: the child must not inherit
  // the idle policy; only its nice value lowers it.
  EncoderOutcome outcome;
  std::thread worker([&] {
    platform::set_current_thread_idle();
    outcome = run_encoder(command_of(command), display, encode_enabled);
  });
  worker.join();

  EXPECT_TRUE(outcome.started);
  EXPECT_TRUE(outcome.succeeded());
  EXPECT_EQ(display.calls_of("log"), (std::vector<DisplayCall>{{"log", "logged: " + command, ""}}));
  EXPECT_TRUE(display.calls_of("message").empty());
  ASSERT_EQ(fake.calls(), 1);
  const auto call = fake.call(1);
  EXPECT_EQ(call.args,
            (std::vector<std::string>{"plain", "with blank", "with \"quote\"", "-o", output}));
  EXPECT_EQ(call.cwd, std::filesystem::canonical(std::filesystem::current_path()).string());
  EXPECT_EQ(call.nice, platform::below_normal_nice);
  EXPECT_EQ(call.policy, sched_other);
  EXPECT_EQ(test::read_file(output), "video");
  EXPECT_TRUE(encode_enabled);
}

TEST_F(RunEncoderTest, ReportsHowTheEncoderEndedAndLeavesEncodeEnabledAlone) {
  struct Case {
    const char* plan;
    bool exited;
    int code;
    int signal;
  };
  const Case cases[] = {
      {"output", true, 0, 0},
      {"output exit 3", true, 3, 0},
      {"missing exit 255", true, 255, 0},
      {"output signal 9", false, 0, 9},
      {"missing signal 15", false, 0, 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plan);
    fake.plan(c.plan);
    const auto outcome = run_encoder(command_of(line("-o x")), display, encode_enabled);
    EXPECT_TRUE(outcome.started);
    EXPECT_EQ(outcome.end.exited, c.exited);
    EXPECT_EQ(outcome.end.code, c.code);
    EXPECT_EQ(outcome.end.signal, c.signal);
    EXPECT_EQ(outcome.succeeded(), c.exited && c.code == 0);
    EXPECT_TRUE(encode_enabled);
  }
  EXPECT_TRUE(display.calls_of("message").empty());
}

TEST_F(RunEncoderTest, AFailedStartLogsTheLineShowsTheBoxAndClearsEncodeEnabled) {
  const std::string not_executable = dir.file("plain file");
  test::write_file(not_executable, "#!/bin/sh\n");
  for (const std::string& module : {dir.file("missing"), dir.path().string(), not_executable}) {
    SCOPED_TRACE(module);
    test::RecordingDisplay failing;
    std::atomic<bool> enabled{true};
    const std::string command = quote_argument(module) + " -o x";

    const auto outcome = run_encoder(command_of(command), failing, enabled);

    EXPECT_FALSE(outcome.started);
    EXPECT_FALSE(outcome.succeeded());
    EXPECT_FALSE(enabled);
    EXPECT_EQ(failing.calls(), (std::vector<DisplayCall>{
                                   {"log", "logged: " + command, ""},
                                   {"message", start_failed_text, module},
                               }));
  }
}

TEST_F(RunEncoderTest, ARelativeEncoderPathAndRelativeFilesResolveInOurDirectory) {
  const CurrentDirectory inside(dir.path());
  const std::string relative = std::filesystem::relative(fake.path(), dir.path()).string();

  const auto outcome =
      run_encoder(command_of(quote_argument(relative) + " -o out.m2v"), display, encode_enabled);

  EXPECT_TRUE(outcome.succeeded());
  EXPECT_EQ(fake.call(1).cwd, std::filesystem::canonical(dir.path()).string());
  EXPECT_EQ(test::read_file(dir.file("out.m2v")), "video");
}

// --- Stopping from another thread ------------------------------------------------

TEST_F(RunEncoderTest, AStopRequestedBeforeTheStartStartsNothingAndShowsNothing) {
  EncoderSlot slot;
  slot.request_stop();

  const auto outcome = run_encoder(command_of(line("-o x")), display, encode_enabled, slot);

  EXPECT_FALSE(outcome.started);
  EXPECT_TRUE(outcome.stopped);
  EXPECT_EQ(fake.calls(), 0);
  EXPECT_TRUE(display.calls_of("message").empty());
  EXPECT_TRUE(encode_enabled);
}

TEST_F(RunEncoderTest, AStopEndsTheRunningEncoderAndAKillOneThatIgnoresIt) {
  struct Case {
    const char* plan;
    bool kill;
    int signal;
  };
  const Case cases[] = {{"block", false, 15}, {"stubborn", true, 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plan);
    test::TempDir own;
    const test::FakeEncoder encoder(own.path() / "enc");
    encoder.plan(c.plan);
    EncoderSlot slot;
    EncoderOutcome outcome;
    std::thread worker([&] {
      outcome = run_encoder(command_of(quote_argument(encoder.path()) + " -o x"), display,
                            encode_enabled, slot);
    });
    ASSERT_TRUE(encoder.wait_started(1));
    EXPECT_TRUE(slot.encoder_running());

    slot.request_stop();
    if (c.kill) {
      // Ignored: the encoder runs on until it is killed.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      EXPECT_TRUE(slot.encoder_running());
      slot.kill();
    }
    worker.join();

    EXPECT_TRUE(outcome.started);
    EXPECT_TRUE(outcome.stopped);
    EXPECT_FALSE(outcome.succeeded());
    EXPECT_EQ(outcome.end.signal, c.signal);
    EXPECT_FALSE(slot.encoder_running());
    EXPECT_FALSE(platform::process_running(encoder.pid(1), ""));
    EXPECT_TRUE(encode_enabled);
  }
}

}  // namespace
}  // namespace kobl
