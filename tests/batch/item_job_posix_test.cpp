// One kobl-batch item where the system refuses a write that the program
// cannot provoke from outside (the system-call table of the platform layer).

#include <gtest/gtest.h>

#include "batch/item_job.h"
#include "platform/posix_calls.h"
#include "support/fake_encoder.h"
#include "support/test_support.h"

namespace kobl::batch {
namespace {

platform::posix::Calls no_space_to_grow() {
  platform::posix::Calls calls;
  calls.fallocate = [](int, off_t, off_t) { return ENOSPC; };
  return calls;
}

// Widened by two B-frames, "999" grows by a byte, which the full disk
// refuses: the item fails naming its script once, and runs no encoder.
TEST(ItemJob, AScriptThatCannotBeWidenedIsNamedOnce) {
  test::TempDir dir;
  const test::FakeEncoder encoder(dir.path() / "encoder");
  const std::string script = "AviSource(\"a.avi\")\r\ntrim(0,999)\r\n";
  eclitem item;
  item.name = dir.file("grows.avs");
  item.vid_file = dir.file("out.m2v");
  item.bframes = 2;
  item.encode_last = 20;
  test::write_file(item.name, script);
  RunConfig config;
  config.texts.e_menc = encoder.path();
  EncoderRegistry registry;
  EventQueue events;
  {
    const test::CurrentFolder in_dir(dir.path());
    const platform::posix::ScopedCalls full_disk(no_space_to_grow());
    ItemJob(item, 1, config, registry, events).run();
  }
  auto taken = events.take(std::chrono::milliseconds(0));
  ASSERT_FALSE(taken.empty());
  const auto* finished = std::get_if<ItemFinished>(&taken.back());
  ASSERT_NE(finished, nullptr);
  EXPECT_EQ(finished->result.outcome, Outcome::failed);
  EXPECT_EQ(finished->result.reason, "could not widen the trim of " + item.name +
                                         ": No space left on device. The script is unchanged.");
  EXPECT_EQ(encoder.calls(), 0);
  EXPECT_EQ(test::read_file(item.name), script);
}

}  // namespace
}  // namespace kobl::batch
