#include "batch/progress_model.h"

#include <gtest/gtest.h>

namespace kobl::batch {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const TimePoint t0{};

// Two items of 100 and 50 frames a pass: 300 frames of work in all. Item 1
// runs at 50 frames a second, item 2 fails a second into its first pass.
TEST(ProgressModel, ScriptedRunGivesPercentSpeedAndEta) {
  ProgressModel model(t0);
  model.add_item(1, 100);
  model.add_item(2, 50);

  model.pass_started(1, 1, t0);
  model.frame_reached(1, 50, t0 + seconds(1));
  EXPECT_NEAR(model.batch_percent(), 100.0 * 50 / 300, 1e-9);
  EXPECT_EQ(model.item(1).fps, 50.0);
  EXPECT_EQ(model.eta(t0 + seconds(1)), std::nullopt) << "too early to guess";

  model.frame_reached(1, 99, t0 + seconds(2));
  model.pass_ended(1, true);  // the last report said 99: the pass still counts whole
  EXPECT_NEAR(model.batch_percent(), 100.0 * 100 / 300, 1e-9);

  model.pass_started(1, 2, t0 + seconds(2));
  EXPECT_EQ(model.item(1).frame, 0);
  EXPECT_EQ(model.item(1).fps, std::nullopt) << "a new pass starts a new average";
  model.frame_reached(1, 100, t0 + seconds(4));
  model.pass_ended(1, true);
  model.item_ended(1);
  EXPECT_EQ(model.items_ended(), 1);
  EXPECT_NEAR(model.batch_percent(), 100.0 * 200 / 300, 1e-9);

  model.pass_started(2, 1, t0 + seconds(4));
  model.frame_reached(2, 25, t0 + seconds(5));
  ASSERT_EQ(model.running().size(), 1u);
  EXPECT_EQ(model.running()[0].item, 2);
  // 225 frames in 5 s is 45 a second; 75 frames are left: 1.67 s.
  EXPECT_EQ(model.eta(t0 + seconds(5)), seconds(2));

  model.item_ended(2);  // failed: the rest of its work is dropped
  EXPECT_DOUBLE_EQ(model.batch_percent(), 100.0);
  EXPECT_EQ(model.eta(t0 + seconds(6)), seconds(0));
  EXPECT_TRUE(model.running().empty());
  EXPECT_EQ(model.elapsed(t0 + milliseconds(6900)), seconds(6));
}

// Three items of 100 frames a pass. Item 1 ends well; item 2 is stopped in
// pass 2 and its output removed; item 3 never starts.
TEST(ProgressModel, AStoppedItemsWorkCountsAsNotDone) {
  ProgressModel model(t0);
  for (const int item : {1, 2, 3}) model.add_item(item, 100);
  for (const int pass : {1, 2}) {
    model.pass_started(1, pass, t0);
    model.frame_reached(1, 100, t0 + seconds(pass));
    model.pass_ended(1, true);
  }
  model.item_ended(1);
  model.pass_started(2, 1, t0 + seconds(3));
  model.pass_ended(2, true);
  model.pass_started(2, 2, t0 + seconds(4));
  model.frame_reached(2, 40, t0 + seconds(5));
  EXPECT_NEAR(model.batch_percent(), 100.0 * 340 / 600, 1e-9);
  model.item_ended(2, false);
  EXPECT_NEAR(model.batch_percent(), 100.0 * 200 / 600, 1e-9) << "only item 1 is done";
  EXPECT_EQ(model.items_ended(), 2);
  EXPECT_TRUE(model.running().empty());
}

// Between its passes, and after a failed one, an item is in no pass.
TEST(ProgressModel, APassThatEndedIsNotRunning) {
  ProgressModel model(t0);
  model.add_item(1, 100);
  model.pass_started(1, 1, t0);
  model.frame_reached(1, 30, t0 + seconds(1));
  ASSERT_EQ(model.running().size(), 1u);
  model.pass_ended(1, false);
  EXPECT_TRUE(model.running().empty());
  EXPECT_NEAR(model.batch_percent(), 100.0 * 30 / 200, 1e-9) << "a failed pass is not whole";
  model.pass_started(1, 2, t0 + seconds(2));
  EXPECT_EQ(model.running().size(), 1u);
  model.pass_ended(1, true);
  EXPECT_TRUE(model.running().empty());
}

TEST(ProgressModel, SpeedFollowsTheLastSecondsOnly) {
  ProgressModel model(t0);
  model.add_item(1, 10000);
  model.pass_started(1, 1, t0);
  std::int64_t frame = 0;
  for (int tick = 1; tick <= 20; ++tick) {  // 10 fps for 10 s, then 40 fps
    frame += tick <= 10 ? 5 : 20;
    model.frame_reached(1, frame, t0 + milliseconds(500 * tick));
  }
  ASSERT_TRUE(model.item(1).fps);
  EXPECT_NEAR(*model.item(1).fps, 40.0, 1e-9);
}

TEST(ProgressModel, ReportsBeyondTheFrameCountAndBackwardsAreHarmless) {
  ProgressModel model(t0);
  model.add_item(1, 10);
  model.pass_started(1, 1, t0);
  model.frame_reached(1, 8, t0 + seconds(1));
  model.frame_reached(1, 3, t0 + seconds(2));
  model.frame_reached(1, 500, t0 + seconds(3));
  EXPECT_EQ(model.item(1).frame, 10);
  EXPECT_NEAR(model.batch_percent(), 50.0, 1e-9);
}

TEST(ProgressModel, ItemsOfUnknownLengthMoveThePercentWhenTheyEnd) {
  ProgressModel model(t0);
  model.add_item(1, -3);
  model.add_item(2, 0);
  model.pass_started(1, 1, t0);
  model.frame_reached(1, 400, t0 + seconds(1));
  EXPECT_EQ(model.item(1).frame, 400);
  EXPECT_DOUBLE_EQ(model.batch_percent(), 0.0);
  model.item_ended(1);
  EXPECT_DOUBLE_EQ(model.batch_percent(), 50.0);
  model.item_ended(1);  // a second end of the same item changes nothing
  EXPECT_DOUBLE_EQ(model.batch_percent(), 50.0);
}

TEST(ProgressModel, EmptyBatchIsComplete) {
  ProgressModel model(t0);
  EXPECT_DOUBLE_EQ(model.batch_percent(), 100.0);
  EXPECT_EQ(model.eta(t0 + seconds(60)), std::nullopt);
}

// A chunked item of 100 frames in chunks of 60 and 40: its frame is the sum
// over the chunks of the pass; a chunk's pass begun again (a re-encode
// after the join) adds no work beyond the item's.
TEST(ProgressModel, ChunksAddUpToTheirItem) {
  ProgressModel model(t0);
  model.add_item(1, 100);
  model.chunk_pass_started(1, 1, 1, 60, t0);
  model.chunk_pass_started(1, 1, 2, 40, t0);
  model.chunk_frame_reached(1, 1, 30, t0 + seconds(1));
  model.chunk_frame_reached(1, 2, 20, t0 + seconds(1));
  EXPECT_EQ(model.item(1).frame, 50);
  EXPECT_EQ(model.item(1).chunks, 2);
  EXPECT_EQ(model.item(1).fps, 50.0) << "both chunks' frames in one speed";
  model.chunk_frame_reached(1, 2, 90, t0 + seconds(2));  // beyond its 40
  EXPECT_EQ(model.item(1).frame, 70);
  model.chunk_pass_ended(1, 1);
  EXPECT_EQ(model.item(1).frame, 100);
  EXPECT_NEAR(model.batch_percent(), 50.0, 1e-9);

  model.chunk_pass_started(1, 2, 2, 40, t0 + seconds(3));
  EXPECT_EQ(model.item(1).pass, 2);
  EXPECT_EQ(model.item(1).frame, 0) << "a new pass counts from 0";
  model.chunk_pass_started(1, 2, 1, 60, t0 + seconds(3));
  model.chunk_pass_ended(1, 1);
  model.chunk_pass_ended(1, 2);
  model.chunk_pass_started(1, 2, 2, 40, t0 + seconds(5));  // encoded again
  model.chunk_frame_reached(1, 2, 40, t0 + seconds(6));
  EXPECT_EQ(model.item(1).frame, 100);
  EXPECT_NEAR(model.batch_percent(), 100.0, 1e-9);
  model.item_ended(1);
  EXPECT_NEAR(model.batch_percent(), 100.0, 1e-9);
}

// A stage of a chunked item counts only what it runs: one pass of its
// chunk; a join, nothing, so that its re-encode moves no percent.
TEST(ProgressModel, AStageCountsOnlyItsOwnPass) {
  ProgressModel model(t0);
  model.add_item(1, 300, 1);
  model.chunk_pass_started(1, 2, 2, 300, t0);
  model.chunk_frame_reached(1, 2, 150, t0 + seconds(1));
  EXPECT_NEAR(model.batch_percent(), 50.0, 1e-9);
  EXPECT_EQ(model.item(1).frames, 300);
  EXPECT_EQ(model.eta(t0 + seconds(6)), seconds(6))
      << "150 frames left of the stage, at the 25 a second so far";
  model.chunk_pass_ended(1, 2);
  EXPECT_NEAR(model.batch_percent(), 100.0, 1e-9);

  ProgressModel join(t0);
  join.add_item(1, 600, 0);
  join.chunk_pass_started(1, 2, 2, 300, t0);
  join.chunk_frame_reached(1, 2, 300, t0 + seconds(1));
  EXPECT_NEAR(join.batch_percent(), 0.0, 1e-9);
  join.item_ended(1);
  EXPECT_NEAR(join.batch_percent(), 100.0, 1e-9);
}

}  // namespace
}  // namespace kobl::batch
