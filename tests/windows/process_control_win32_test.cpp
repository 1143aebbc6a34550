// Output capture, the end of started processes, their identity, and the
// worker thread's name and priority on Windows.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>

#include "platform/platform.h"
#include "support/fake_encoder.h"
#include "support/test_support.h"
#include "windows/win_fake_encoder.h"

namespace kobl::platform {
namespace {

using test::TempDir;
using test::wait_until;
using test::WinFakeEncoder;

// Exercises process start, waiting, killing and identity against a real child program, then thread
// priority, thread names and environment reads in this process. The tests on the fixture plan the
// fake encoder's behaviour before they start it, and wait for its first call before they act on a
// blocked child. The child's pid comes from the record of that call, so it is read only once the
// child is known to have run.
class Control : public testing::Test {
 protected:
  ProcessCommand command() const {
    // Both paths are quoted: the encoder's own file name holds a blank and would otherwise split
    // into two arguments.
    return {fake_.path(), {}, "\"" + fake_.path() + "\" -o \"" + output_ + "\""};
  }
  StartedProcess start(const StartOptions& options = {}) {
    Status error;
    auto started = start_process(command(), options, &error);
    // Thrown because gtest's fatal assertions work only in functions that return void; the
    // exception fails the test just the same.
    if (!started) throw std::runtime_error("no start: " + error.reason());
    return std::move(*started);
  }

  TempDir dir_;
  // Must stand after dir_, from which it is built: members are initialised in the order of
  // declaration and destroyed in reverse.
  WinFakeEncoder fake_{dir_.file("encoder")};
  std::string output_ = dir_.file("out.m2v");
};

// The reading end sees the end of the stream as soon as the child is gone:
// no writing end of the pipe stays open in this program.
TEST_F(Control, CapturedOutputEndsWithTheChild) {
  fake_.plan("talk");
  StartedProcess started = start({true, false});
  ASSERT_TRUE(started.output);
  std::string text;
  // Far smaller than the expected text, so the loop has to join several reads; a read of zero
  // bytes ends it.
  char buffer[7];
  while (const std::size_t got = started.output->read(buffer, sizeof buffer))
    text.append(buffer, got);
  EXPECT_EQ(text, "to standard output\r\nto standard error\r\n");
  EXPECT_EQ(wait_process(started.process).code, 0);
}

// A bounded wait for the end: false while it runs, true once it has ended,
// and the handle still tells how it ended.
TEST_F(Control, ABoundedWaitForTheEndSeesItWithoutReleasingIt) {
  fake_.plan("block exit 7");
  const StartedProcess started = start();
  ASSERT_TRUE(fake_.wait_started(1));
  EXPECT_FALSE(wait_process_end_for(started.process, 50));
  fake_.release();
  EXPECT_TRUE(wait_process_end_for(started.process, 60'000));
  EXPECT_EQ(wait_process(started.process).code, 7);
}

TEST_F(Control, KillEndsABlockedChildWithoutItsOutput) {
  fake_.plan("block");
  const StartedProcess started = start();
  ASSERT_TRUE(fake_.wait_started(1));
  kill_process(started.process);
  const ProcessEnd end = wait_process(started.process);
  EXPECT_TRUE(end.exited);
  EXPECT_NE(end.code, 0);
  // A missing file shows that the child was ended where it blocked and did not run on to its
  // output.
  EXPECT_FALSE(file_exists(output_));
}

TEST_F(Control, StopEndsAChildThatDoesNotListen) {
  fake_.plan("block");
  const StartedProcess started = start();
  ASSERT_TRUE(fake_.wait_started(1));
  request_stop(started.process);
  // The stop request may go unheeded, so the child is killed after 200 ms; without that the
  // unbounded wait below could hang.
  if (!wait_process_end_for(started.process, 200)) kill_process(started.process);
  EXPECT_NE(wait_process(started.process).code, 0);
  const long pid = fake_.call(1).pid;
  EXPECT_FALSE(process_running(pid, ""));
}

// A helper program starts the fake encoder to end with it, then ends at
// once, running nothing of its own: the system ends the encoder.
TEST_F(Control, ChildEndsWithTheProgramThatStartedIt) {
  fake_.plan("block");
  const std::string parent = test::test_program_folder() + "job_parent_win.exe";
  // The record of the encoder's first call. The helper polls for this file and ends once it
  // exists, so the encoder is running by then.
  const std::string sign = dir_.file("encoder") + "\\call-1.txt";
  const std::string line =
      "job_parent_win \"" + fake_.path() + "\" \"" + output_ + "\" \"" + sign + "\"";
  auto started = start_process({parent, {}, line});
  ASSERT_TRUE(started);
  // Code 0 means that the helper saw the sign file; it returns 3 when the start failed and 4 when
  // the file never came. Only after 0 is there a call record to read the pid from.
  ASSERT_EQ(wait_process(started->process).code, 0);
  const long pid = fake_.call(1).pid;
  // The encoder's end follows the helper's with no fixed delay, hence a poll instead of a single
  // check.
  EXPECT_TRUE(wait_until([&] { return !process_running(pid, ""); }, 20));
  // A second proof: an encoder that had survived would go on now and could write its output during
  // the pause.
  fake_.release();
  Sleep(100);
  EXPECT_FALSE(file_exists(output_));
}

TEST_F(Control, IdentityTellsThisProcessFromAnother) {
  const long self = current_process_id();
  const std::string identity = process_identity(self);
  EXPECT_FALSE(identity.empty());
  EXPECT_EQ(process_identity(self), identity);
  EXPECT_TRUE(process_running(self, identity));
  EXPECT_TRUE(process_running(self, ""));
  EXPECT_FALSE(process_running(self, identity + "x"));  // as after a reuse of the id

  fake_.plan("block");
  const StartedProcess started = start();
  ASSERT_TRUE(fake_.wait_started(1));
  const long pid = fake_.call(1).pid;
  const std::string child = process_identity(pid);
  EXPECT_NE(child, identity);
  EXPECT_NE(child.find("fake encoder.exe"), std::string::npos) << child;
  EXPECT_TRUE(process_running(pid, child));
  fake_.release();
  wait_process(started.process);
  EXPECT_FALSE(process_running(pid, child));
  // Windows gives id 0 to its idle process, yet it must not count as a running one.
  EXPECT_FALSE(process_running(0, ""));
}

TEST(Thread, WorkerRunsAtIdlePriority) {
  int priority = 0;
  std::thread worker([&] {
    set_current_thread_idle();
    // Read inside the worker, because GetCurrentThread returns a pseudo handle that means
    // whichever thread uses it.
    priority = GetThreadPriority(GetCurrentThread());
  });
  worker.join();
  EXPECT_EQ(priority, THREAD_PRIORITY_IDLE);
}

using GetThreadDescriptionCall = HRESULT(WINAPI*)(HANDLE, PWSTR*);

TEST(Thread, NameIsCutTo15Characters) {
  // Looked up at run time because older systems lack the function; null then skips the test. The
  // cast in between goes through a plain function pointer, which keeps compilers from warning
  // about unlike function types.
  const auto call = reinterpret_cast<GetThreadDescriptionCall>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleA("kernelbase.dll"), "GetThreadDescription")));
  if (call == nullptr) GTEST_SKIP() << "this system names no threads";
  std::wstring name;
  std::thread worker([&] {
    name_current_thread("menc and more than fifteen");
    PWSTR description = nullptr;
    if (SUCCEEDED(call(GetCurrentThread(), &description))) name = description;
    // The system allocates the text and the caller frees it, after the copy into name. LocalFree
    // accepts the null left by a failed call.
    LocalFree(description);
  });
  worker.join();
  // "menc and more " is 14 characters, so the t of "than" is the fifteenth and last.
  EXPECT_EQ(name, L"menc and more t");
}

TEST(Environment, ReadsSetUnsetAndLongValues) {
  const std::string long_value(1000, 'v');
  ASSERT_TRUE(SetEnvironmentVariableA("KOBL_TEST_LONG", long_value.c_str()));
  EXPECT_EQ(environment_variable("KOBL_TEST_LONG"), long_value);
  // Set but empty must stay distinct from unset: this gives "", while the null pointer below
  // removes the variable and gives nullopt.
  ASSERT_TRUE(SetEnvironmentVariableA("KOBL_TEST_LONG", ""));
  EXPECT_EQ(environment_variable("KOBL_TEST_LONG"), "");
  ASSERT_TRUE(SetEnvironmentVariableA("KOBL_TEST_LONG", nullptr));
  EXPECT_EQ(environment_variable("KOBL_TEST_LONG"), std::nullopt);
}

}  // namespace
}  // namespace kobl::platform
