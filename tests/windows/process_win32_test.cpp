// The Win32 process layer against a real Windows program, the fake encoder.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/fake_encoder.h"
#include "support/test_support.h"
#include "windows/win_fake_encoder.h"

namespace kobl::platform {
namespace {

using test::TempDir;
using test::WinFakeEncoder;

// The fake encoder in a folder whose name holds a blank, started with a
// command line of our choice from a scratch folder as current folder.
class Process : public testing::Test {
 protected:
  Process() : fake_(dir_.file("encoder folder")) {
    saved_folder_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  ~Process() override { std::filesystem::current_path(saved_folder_); }

  ProcessCommand command(const std::string& arguments) const {
    return {fake_.path(), {}, "\"" + fake_.path() + "\" " + arguments};
  }
  ProcessEnd run(const std::string& arguments) {
    Status error;
    const auto started = start_process(command(arguments), {}, &error);
    if (!started) ADD_FAILURE() << "no start: " << error.reason();
    return started ? wait_process(started->process) : ProcessEnd{};
  }

  TempDir dir_;
  WinFakeEncoder fake_;
  std::filesystem::path saved_folder_;
};

TEST_F(Process, StartsTheModuleInOurFolderBelowNormalPriority) {
  const ProcessEnd end = run("-o out.m2v");
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.code, 0);
  ASSERT_EQ(fake_.calls(), 1);
  const auto call = fake_.call(1);
  EXPECT_EQ(call.argv, (std::vector<std::string>{fake_.path(), "-o", "out.m2v"}));
  EXPECT_EQ(std::filesystem::path(call.cwd), dir_.path());
  EXPECT_EQ(call.priority, unsigned{BELOW_NORMAL_PRIORITY_CLASS});
  EXPECT_EQ(test::read_file(dir_.file("out.m2v")), "video");
}

// Every encoder runs in a job (an unhandled exception ends it there), also
// one that need not end with the program; ours is in none of them.
TEST_F(Process, EveryStartIsInAJob) {
  fake_.plan("block");
  BOOL ours = TRUE;
  ASSERT_TRUE(::IsProcessInJob(::GetCurrentProcess(), nullptr, &ours));
  EXPECT_FALSE(ours);
  for (const bool end_with_program : {false, true}) {
    SCOPED_TRACE(end_with_program ? "end_with_program" : "outliving");
    Status error;
    const auto started = start_process(command(""), {false, end_with_program}, &error);
    ASSERT_TRUE(started) << error.reason();
    BOOL in_job = FALSE;
    EXPECT_TRUE(::IsProcessInJob(reinterpret_cast<HANDLE>(started->process), nullptr, &in_job));
    EXPECT_TRUE(in_job);
    kill_process(started->process);
    wait_process(started->process);
  }
}

// The fake encoder's own record of the script it was given, as the trim
// tests need it: the bytes while it ran.
TEST_F(Process, ChildSeesTheScriptItWasGiven) {
  test::write_file(dir_.file("my clip.avs"), "AviSource(\"a.avi\")\r\ntrim(0,101)\r\n");
  run("\"" + dir_.file("my clip.avs") + "\" -o out.m2v");
  EXPECT_EQ(fake_.call(1).avs, "AviSource(\"a.avi\")\r\ntrim(0,101)\r\n");
}

// The module is what runs; argument 0 is only what the line says.
TEST_F(Process, ModuleRunsWhateverTheLineNamesFirst) {
  Status error;
  const auto started = start_process({fake_.path(), {}, "mencoder -x"}, {}, &error);
  ASSERT_TRUE(started) << error.reason();
  EXPECT_EQ(wait_process(started->process).code, 0);
  EXPECT_EQ(fake_.call(1).argv, (std::vector<std::string>{"mencoder", "-x"}));
}

TEST_F(Process, EmptyLineStartsTheModuleWithItsPathAsArgumentZero) {
  Status error;
  const auto started = start_process({fake_.path(), {}, ""}, {}, &error);
  ASSERT_TRUE(started) << error.reason();
  EXPECT_EQ(wait_process(started->process).code, 0);
  EXPECT_EQ(fake_.call(1).argv, std::vector<std::string>{fake_.path()});
}

// A worker at idle priority starts the encoder: the class is set explicitly.
TEST_F(Process, ChildOfAnIdleThreadIsBelowNormalToo) {
  std::thread worker([&] {
    set_current_thread_idle();
    run("");
  });
  worker.join();
  EXPECT_EQ(fake_.call(1).priority, unsigned{BELOW_NORMAL_PRIORITY_CLASS});
}

struct ArgumentCase {
  const char* label;
  std::string arguments;  // as they stand on the command line
  std::vector<std::string> expected;
};

class Arguments : public Process, public testing::WithParamInterface<ArgumentCase> {};

// What the child's runtime reads is what we meant, and what our own
// splitter reads from the same line.
TEST_P(Arguments, ArriveExactly) {
  run(GetParam().arguments);
  const auto call = fake_.call(1);
  const std::vector<std::string> received(call.argv.begin() + 1, call.argv.end());
  EXPECT_EQ(received, GetParam().expected);
  const auto split = split_command_line(call.command_line);
  EXPECT_EQ(std::vector<std::string>(split.begin() + 1, split.end()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Arguments,
    testing::Values(
        ArgumentCase{"Blanks", R"("D:\my clips\a b.avs" x)", {R"(D:\my clips\a b.avs)", "x"}},
        ArgumentCase{"Quote", R"("say \"hi\" now")", {R"(say "hi" now)"}},
        ArgumentCase{"TrailingBackslash", R"("C:\out dir\\" next)", {R"(C:\out dir\)", "next"}},
        ArgumentCase{"AllThree", R"("C:\a \"b\" c\\")", {R"(C:\a "b" c\)"}},
        ArgumentCase{"BackslashesBeforeQuote", R"(a\\\"b "c\\\\")", {R"(a\"b)", R"(c\\)"}},
        ArgumentCase{"Empty", R"("" "" x)", {"", "", "x"}},
        ArgumentCase{"Tabs", "a\tb", {"a", "b"}},
        ArgumentCase{"AnsiBytes", "\"caf\xe9 cr\xe8me\"", {"caf\xe9 cr\xe8me"}}),
    [](const auto& info) { return std::string(info.param.label); });

struct ExitCase {
  const char* label;
  const char* plan;
  unsigned long code;
};

class ExitStatus : public Process, public testing::WithParamInterface<ExitCase> {};

TEST_P(ExitStatus, ComesBackAsTheWholeValue) {
  fake_.plan(GetParam().plan);
  const ProcessEnd end = run("");
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(static_cast<unsigned long>(static_cast<unsigned>(end.code)), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Table, ExitStatus,
                         testing::Values(ExitCase{"Success", "output", 0},
                                         ExitCase{"Failure", "output exit 3", 3},
                                         ExitCase{"Wide", "output exit 0x1234", 0x1234},
                                         ExitCase{"Crash", "output crash", 0xC0000005}),
                         [](const auto& info) { return std::string(info.param.label); });

struct StartFailureCase {
  const char* label;
  const char* module;  // in the scratch folder
  unsigned long code;  // ERROR_..., 0 for any
};

class StartFailure : public Process, public testing::WithParamInterface<StartFailureCase> {};

TEST_P(StartFailure, GivesTheSystemsReason) {
  test::write_file(dir_.file("notes.exe"), "not a program");
  std::filesystem::create_directory(dir_.file("folder.exe"));
  const std::string module = dir_.file(GetParam().module);
  Status error;
  EXPECT_FALSE(start_process({module, {}, "\"" + module + "\""}, {}, &error));
  EXPECT_NE(error.code(), 0);
  if (GetParam().code != 0) {
    EXPECT_EQ(static_cast<unsigned long>(error.code()), GetParam().code);
  }
  EXPECT_FALSE(error.reason().empty());
  EXPECT_NE(error.reason().back(), '\n');
}

INSTANTIATE_TEST_SUITE_P(
    Table, StartFailure,
    testing::Values(StartFailureCase{"Missing", "missing.exe", ERROR_FILE_NOT_FOUND},
                    StartFailureCase{"NoProgram", "notes.exe", ERROR_BAD_EXE_FORMAT},
                    // Windows: access denied; wine: invalid handle.
                    StartFailureCase{"Folder", "folder.exe", 0}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace kobl::platform
