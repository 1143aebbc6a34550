// When the encoder's id is given back to the system: a stop from the main
// thread must never reach a process that has since taken the id over.

#include <gtest/gtest.h>

#include <atomic>

#include "encode/build_command.h"
#include "encode/run_encoder.h"
#include "platform/posix_calls.h"
#include "support/fake_encoder.h"
#include "support/test_support.h"

namespace kobl {
namespace {

EncoderRegistry* watched = nullptr;
std::atomic<int> releases_while_published{0};
std::atomic<int> releases{0};

TEST(RunEncoderRelease, TheEncoderIsUnpublishedBeforeItsIdIsReleased) {
  test::TempDir dir;
  const test::FakeEncoder fake(dir.path() / "enc");
  EncoderRegistry registry;
  watched = &registry;
  platform::posix::Calls calls;
  calls.waitpid = [](pid_t pid, int* status, int options) -> pid_t {
    ++releases;
    if (watched->any_running()) ++releases_while_published;
    return ::waitpid(pid, status, options);
  };
  const platform::posix::ScopedCalls injected(calls);

  const auto line = quote_argument(fake.path()) + " -o " + quote_argument(dir.file("out.m2v"));
  const auto arguments = platform::split_command_line(line);
  const auto outcome = run_encoder({arguments.at(0), arguments, line}, registry, 1);

  EXPECT_TRUE(outcome.succeeded());
  EXPECT_EQ(releases, 1);
  EXPECT_EQ(releases_while_published, 0);
}

}  // namespace
}  // namespace kobl
