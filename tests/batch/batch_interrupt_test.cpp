// Ctrl+C and SIGTERM (Windows: Ctrl+C and Ctrl+Break): every encoder
// stopped, the trim put back, the interrupted output removed, an untouched
// output left alone, exit 130.

#include <gtest/gtest.h>

#include "batch/batch_fixture.h"

namespace kobl {
namespace {

using test::BatchFolder;
using test::Interrupt;

struct StopCase {
  const char* label;
  int pass;  // the pass running when the interrupt comes
  Interrupt interrupt;
  bool encoder_ignores_term;  // then only the kill after a second Ctrl+C ends it
  bool typed = false;         // typed in the terminal: the encoder gets it too
  int exit_code = 130;
};

class BatchInterrupt : public ::testing::TestWithParam<StopCase> {};

TEST_P(BatchInterrupt, StopsCleanly) {
  const StopCase& c = GetParam();
  // An encoder ignores only the request to end, which Windows sends as
  // Ctrl+Break; without it kobl-batch ends the encoder by force at once.
  if ((c.interrupt == Interrupt::terminate || c.encoder_ignores_term) &&
      !test::can_send_terminate())
    GTEST_SKIP() << "this system generates no Ctrl+Break (wine 8 has only Ctrl+C events)";
  if ((c.interrupt == Interrupt::hangup || c.interrupt == Interrupt::broken_pipe) &&
      test::on_windows)
    GTEST_SKIP() << "Windows has no SIGHUP or SIGPIPE; closing the console is its Ctrl+Break";
  BatchFolder folder;
  const std::string script = "trim(0,99)\n";
  test::write_file(folder.work("s.avs"), script);
  test::write_file(folder.work("2.m2v"), "an older output");
  folder.write_ecl(
      {{folder.work("s.avs"), folder.work("1.m2v")}, {folder.work("b.avi"), folder.work("2.m2v")}});
  folder.encoder().plan("stream");
  folder.encoder().plan(c.pass, std::string("stream status 100000 0.05") +
                                    (c.encoder_ignores_term ? " ignore-term" : ""));
  auto program = folder.start({"--jobs=1", "--progress=lines", "list.ecl"});
  ASSERT_TRUE(folder.encoder().wait_started(c.pass));
  ASSERT_TRUE(std::filesystem::exists(folder.work("1.m2v")));
  const long encoder = folder.encoder().call(c.pass).pid;

  program->interrupt(c.interrupt, c.typed);
  if (c.encoder_ignores_term) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    program->interrupt(Interrupt::ctrl_c);
  }
  const auto run = program->wait(30);
  EXPECT_EQ(run.code, c.exit_code) << run.out << run.err;
  EXPECT_FALSE(test::process_alive(encoder));
  EXPECT_EQ(folder.encoder().calls(), c.pass);
  EXPECT_EQ(test::read_file(folder.work("s.avs")), script);
  EXPECT_FALSE(std::filesystem::exists(folder.work("1.m2v"))) << "incomplete";
  EXPECT_EQ(test::read_file(folder.work("2.m2v")), "an older output") << "not this run's";
  EXPECT_NE(run.out.find("2 items: 0 OK, 0 FAILED, 0 SKIPPED, 1 STOPPED, 1 NOT RUN"),
            std::string::npos)
      << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    BatchProgram, BatchInterrupt,
    ::testing::Values(StopCase{"ctrl_c_in_pass_1", 1, Interrupt::ctrl_c, false},
                      StopCase{"ctrl_c_in_pass_2", 2, Interrupt::ctrl_c, false},
                      StopCase{"sigterm_in_pass_1", 1, Interrupt::terminate, false},
                      StopCase{"hangup_in_pass_1", 1, Interrupt::hangup, false, false, 129},
                      StopCase{"closed_output_in_pass_2", 2, Interrupt::broken_pipe, false, false,
                               141},
                      StopCase{"second_ctrl_c_kills", 2, Interrupt::ctrl_c, true},
                      StopCase{"ctrl_c_typed_in_pass_1", 1, Interrupt::ctrl_c, false, true},
                      StopCase{"ctrl_c_typed_in_pass_2", 2, Interrupt::ctrl_c, false, true},
                      StopCase{"terminate_typed_in_pass_2", 2, Interrupt::terminate, false, true}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace kobl

namespace kobl {
namespace {

// A kill leaves no time to clean up: the encoder ends with the program
// (Linux: the parent-death signal; Windows: the kill-on-close job), and the
// next start puts the script back, and says so also when it then finds
// nothing to encode.
TEST(BatchKilled, NoEncoderOutlivesItAndTheNextStartPutsTheTrimBack) {
  test::BatchFolder folder;
  const std::string script = "trim(0,0100)\r\n";
  test::write_file(folder.work("s.avs"), script);
  folder.write_ecl({{folder.work("s.avs"), folder.work("1.m2v")}});
  folder.encoder().plan("stream status 100000 0.05");
  auto program = folder.start({"--progress=lines", "list.ecl"});
  ASSERT_TRUE(folder.encoder().wait_started(1));
  EXPECT_EQ(test::read_file(folder.work("s.avs")), "trim(0,102)\r\n");
  const long encoder = folder.encoder().call(1).pid;
  program->kill();
  EXPECT_EQ(program->wait(30).code, test::killed_exit_code);
  EXPECT_TRUE(test::wait_until([&] { return !test::process_alive(encoder); }, 10));

  folder.write_ecl({}, "empty.ecl");
  const auto next = folder.run({"--progress=lines", "empty.ecl"});
  EXPECT_EQ(next.code, 2) << next.out << next.err;
  EXPECT_NE(next.err.find("The trim of " + folder.work("s.avs") + " was left widened"),
            std::string::npos)
      << next.err;
  EXPECT_TRUE(next.err.ends_with("\nkobl-batch: the ECL file empty.ecl holds no item\n"))
      << next.err;
  EXPECT_EQ(test::read_file(folder.work("s.avs")), script) << "the original text, byte for byte";
}

}  // namespace
}  // namespace kobl
