#include "batch/scheduler.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/settings_home.h"

namespace kobl::batch {
namespace {

std::vector<int> start_all(Scheduler& scheduler) {
  std::vector<int> started;
  while (auto item = scheduler.next()) started.push_back(item->number);
  return started;
}

TEST(Scheduler, RunsUpToNInTheFilesOrder) {
  Scheduler scheduler({{1, "", "1.m2v"}, {2, "", "2.m2v"}, {3, "", "3.m2v"}}, 2);
  EXPECT_EQ(start_all(scheduler), (std::vector<int>{1, 2}));
  scheduler.finished(2);
  EXPECT_EQ(start_all(scheduler), (std::vector<int>{3}));
  scheduler.finished(1);
  scheduler.finished(3);
  EXPECT_TRUE(scheduler.done());
}

TEST(Scheduler, OneJobRunsStrictlyInOrder) {
  Scheduler scheduler({{1, "a.avs", "x"}, {2, "", "y"}, {3, "a.avs", "x"}}, 1);
  for (int expected : {1, 2, 3}) {
    const auto item = scheduler.next();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->number, expected);
    EXPECT_FALSE(scheduler.next()) << "one at a time";
    scheduler.finished(expected);
  }
  EXPECT_TRUE(scheduler.done());
}

// Items 1 and 3 share a script, 2 and 4 an output (written two ways), 5 and
// 6 an output (relative and full).
TEST(Scheduler, NeverRunsTwoThatShareAScriptOrAnOutput) {
  Scheduler scheduler({{1, "s/a.avs", "1.m2v"},
                       {2, "", "out/x.m2v"},
                       {3, "s/./a.avs", "3.m2v"},
                       {4, "", "out//x.m2v"},
                       {5, "", "5.m2v"},
                       {6, "", (std::filesystem::current_path() / "5.m2v").string()}},
                      4);
  EXPECT_EQ(start_all(scheduler), (std::vector<int>{1, 2, 5}));
  scheduler.finished(1);
  EXPECT_EQ(start_all(scheduler), (std::vector<int>{3}));
  scheduler.finished(2);
  EXPECT_EQ(start_all(scheduler), (std::vector<int>{4}));
  scheduler.finished(5);
  EXPECT_EQ(start_all(scheduler), (std::vector<int>{6})) << "the full path of 5.m2v";
}

// Item 3 shares an output with item 2, which waits for item 1's script: 3
// must not overtake 2, or the file would end with 2's encode, not 3's.
TEST(Scheduler, ConflictingItemsKeepTheirOrder) {
  Scheduler scheduler({{1, "a.avs", "1.m2v"}, {2, "a.avs", "x.m2v"}, {3, "", "x.m2v"}}, 3);
  EXPECT_EQ(start_all(scheduler), (std::vector<int>{1}));
  scheduler.finished(1);
  EXPECT_EQ(start_all(scheduler), (std::vector<int>{2}));
  scheduler.finished(2);
  EXPECT_EQ(start_all(scheduler), (std::vector<int>{3}));
}

TEST(Scheduler, EmptyPathsShareNothing) {
  EXPECT_FALSE(items_conflict({1, "", ""}, {2, "", ""}));
  EXPECT_TRUE(items_conflict({1, "", "a/../b.m2v"}, {2, "", "b.m2v"}));
}

// Windows file systems ignore the case of names: there two encoders would
// write one file, or widen one script's trim twice. Linux names differ.
TEST(Scheduler, NamesThatDifferInCaseConflictWhereTheSystemIgnoresCase) {
  EXPECT_EQ(items_conflict({1, "", "Out/X.m2v"}, {2, "", "out/x.M2V"}), test::on_windows);
  EXPECT_EQ(items_conflict({1, "clip.AVS", "1.m2v"}, {2, "Clip.avs", "2.m2v"}), test::on_windows);
  EXPECT_FALSE(items_conflict({1, "", "out/x.m2v"}, {2, "", "out/y.m2v"}));
  Scheduler scheduler({{1, "", "A.m2v"}, {2, "", "a.m2v"}}, 2);
  const std::vector<int> at_once = test::on_windows ? std::vector<int>{1} : std::vector<int>{1, 2};
  EXPECT_EQ(start_all(scheduler), at_once);
}

TEST(Scheduler, StopStartingLetsTheRunningEnd) {
  Scheduler scheduler({{1, "", "1"}, {2, "", "2"}, {3, "", "3"}}, 2);
  start_all(scheduler);
  scheduler.stop_starting();
  EXPECT_FALSE(scheduler.next());
  EXPECT_FALSE(scheduler.done());
  scheduler.finished(1);
  scheduler.finished(2);
  EXPECT_TRUE(scheduler.done());
}

}  // namespace
}  // namespace kobl::batch
