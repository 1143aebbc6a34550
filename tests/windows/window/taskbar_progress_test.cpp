// What the taskbar button shows for each status line of a batch: the share
// of passes begun while it runs, the error state once it stopped after a
// failure, nothing once it is done, and no change for other lines: the
// values that come with a line decide, and a line without them (a load's)
// changes nothing.

#include "window_win32/taskbar_progress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace kobl::window_win32 {
namespace {

using Kind = TaskbarState::Kind;
using Walk = StatusProgress::Kind;

struct StatusCase {
  const char* label;
  std::optional<StatusProgress> progress;
  std::optional<TaskbarState> expected;
};

class TaskbarProgress : public testing::TestWithParam<StatusCase> {};

TEST_P(TaskbarProgress, FollowsTheStatusLine) {
  EXPECT_EQ(taskbar_state_for(GetParam().progress), GetParam().expected);
}

StatusProgress encoding(int item, std::int64_t items, int pass) {
  return {Walk::encoding, item, items, pass};
}

INSTANTIATE_TEST_SUITE_P(
    Values, TaskbarProgress,
    testing::Values(StatusCase{"FirstPass", encoding(1, 4, 1), TaskbarState{Kind::normal, 0, 8}},
                    StatusCase{"SecondPass", encoding(1, 4, 2), TaskbarState{Kind::normal, 1, 8}},
                    StatusCase{"LastPass", encoding(4, 4, 2), TaskbarState{Kind::normal, 7, 8}},
                    StatusCase{"BeyondInt", encoding(3, 5'000'000'000, 2),
                               TaskbarState{Kind::normal, 5, 10'000'000'000}},
                    StatusCase{"NoValues", std::nullopt, std::nullopt},
                    StatusCase{"Stopped", StatusProgress{Walk::stopped}, TaskbarState{Kind::error}},
                    StatusCase{"Finished", StatusProgress{Walk::finished},
                               TaskbarState{Kind::none}},
                    StatusCase{"NoItem", encoding(0, 4, 1), std::nullopt},
                    StatusCase{"ItemPastTheEnd", encoding(5, 4, 1), std::nullopt},
                    StatusCase{"NoPass", encoding(1, 4, 3), std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace kobl::window_win32
