// What the taskbar button shows for each status line of a batch: the share
// of passes begun while it runs, the error state once it stopped after a
// failure, nothing once it is done, and no change for other lines. The
// values that come with a line decide; a line without them is read.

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
  std::string status;
  std::optional<StatusProgress> progress;
  std::optional<TaskbarState> expected;
};

class TaskbarProgress : public testing::TestWithParam<StatusCase> {};

TEST_P(TaskbarProgress, FollowsTheStatusLine) {
  EXPECT_EQ(taskbar_state_for(GetParam().status, GetParam().progress), GetParam().expected);
}

StatusProgress encoding(int item, std::int64_t items, int pass) {
  return {Walk::encoding, item, items, pass};
}

INSTANTIATE_TEST_SUITE_P(
    Values, TaskbarProgress,
    testing::Values(StatusCase{"FirstPass", " info >> encoding file 1 of 4 - Pass1",
                               encoding(1, 4, 1), TaskbarState{Kind::normal, 0, 8}},
                    StatusCase{"SecondPass", " info >> encoding file 1 of 4 - Pass2",
                               encoding(1, 4, 2), TaskbarState{Kind::normal, 1, 8}},
                    StatusCase{"LastPass", " info >> encoding file 4 of 4 - Pass2",
                               encoding(4, 4, 2), TaskbarState{Kind::normal, 7, 8}},
                    StatusCase{"BeyondInt", "", encoding(3, 5'000'000'000, 2),
                               TaskbarState{Kind::normal, 5, 10'000'000'000}},
                    StatusCase{"TheValuesNotTheText", " info >> encoding file 1 of 4 - Pass1",
                               encoding(3, 4, 2), TaskbarState{Kind::normal, 5, 8}},
                    StatusCase{"Stopped", " info >> encoding stopped by an error (see the log)",
                               StatusProgress{Walk::stopped}, TaskbarState{Kind::error}},
                    StatusCase{"Finished",
                               "encoding finished :) but ECL loaded in part (see the log)",
                               StatusProgress{Walk::finished}, TaskbarState{Kind::none}},
                    StatusCase{"NoItem", "", encoding(0, 4, 1), std::nullopt},
                    StatusCase{"ItemPastTheEnd", "", encoding(5, 4, 1), std::nullopt},
                    StatusCase{"NoPass", "", encoding(1, 4, 3), std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

INSTANTIATE_TEST_SUITE_P(
    Text, TaskbarProgress,
    testing::Values(
        StatusCase{"FirstPass", " info >> encoding file 1 of 4 - Pass1", std::nullopt,
                   TaskbarState{Kind::normal, 0, 8}},
        StatusCase{"SecondPass", " info >> encoding file 1 of 4 - Pass2", std::nullopt,
                   TaskbarState{Kind::normal, 1, 8}},
        StatusCase{"LastPass", " info >> encoding file 4 of 4 - Pass2", std::nullopt,
                   TaskbarState{Kind::normal, 7, 8}},
        StatusCase{"Failed", " info >> encoding stopped after an error: 1 of 4 encoded",
                   std::nullopt, TaskbarState{Kind::error}},
        StatusCase{"Stopped", " info >> encoding stopped by an error (see the log)", std::nullopt,
                   TaskbarState{Kind::error}},
        StatusCase{"Done", "encoding finished :)", std::nullopt, TaskbarState{Kind::none}},
        StatusCase{"DoneInPart", "encoding finished :) but ECL loaded in part (see the log)",
                   std::nullopt, TaskbarState{Kind::none}},
        StatusCase{"Loaded", " info >> 4 items loaded", std::nullopt, std::nullopt},
        StatusCase{"ItemPastTheEnd", " info >> encoding file 5 of 4 - Pass1", std::nullopt,
                   std::nullopt},
        StatusCase{"NoPass", " info >> encoding file 1 of 4 - Pass3", std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace kobl::window_win32
