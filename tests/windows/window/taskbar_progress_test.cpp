// What the taskbar button shows for each status line of a batch: the share
// of passes begun while it runs, the error state once it stopped after a
// failure, nothing once it is done, and no change for other lines.

#include "window_win32/taskbar_progress.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kobl::window_win32 {
namespace {

using Kind = TaskbarState::Kind;

struct StatusCase {
  const char* label;
  std::string status;
  std::optional<TaskbarState> expected;
};

class TaskbarProgress : public testing::TestWithParam<StatusCase> {};

TEST_P(TaskbarProgress, FollowsTheStatusLine) {
  EXPECT_EQ(taskbar_state_for(GetParam().status), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TaskbarProgress,
    testing::Values(
        StatusCase{"FirstPass", " info >> encoding file 1 of 4 - Pass1",
                   TaskbarState{Kind::normal, 0, 8}},
        StatusCase{"SecondPass", " info >> encoding file 1 of 4 - Pass2",
                   TaskbarState{Kind::normal, 1, 8}},
        StatusCase{"LastPass", " info >> encoding file 4 of 4 - Pass2",
                   TaskbarState{Kind::normal, 7, 8}},
        StatusCase{"Failed", " info >> encoding stopped after an error: 1 of 4 encoded",
                   TaskbarState{Kind::error}},
        StatusCase{"Stopped", " info >> encoding stopped by an error (see the log)",
                   TaskbarState{Kind::error}},
        StatusCase{"Done", "encoding finished :)", TaskbarState{Kind::none}},
        StatusCase{"DoneInPart", "encoding finished :) but ECL loaded in part (see the log)",
                   TaskbarState{Kind::none}},
        StatusCase{"Loaded", " info >> 4 items loaded", std::nullopt},
        StatusCase{"ItemPastTheEnd", " info >> encoding file 5 of 4 - Pass1", std::nullopt},
        StatusCase{"NoPass", " info >> encoding file 1 of 4 - Pass3", std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace kobl::window_win32
