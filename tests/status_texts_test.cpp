// The status texts of our own reach the display log line first; those that
// end a walk also say how it ended, as values.

#include "app/status_texts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace kobl {
namespace {

using Kind = StatusProgress::Kind;

// Fills in only the counts, not the items. A count of 3 gives last_item 2, while 0 and 1 both give
// 0, so item_count is what tells an empty table from one with a single item.
JobTable table_of(int count) {
  JobTable table;
  table.item_count = count;
  table.last_item = count > 0 ? count - 1 : 0;
  return table;
}

TEST(ShowStatus, TheLogLineFirstThenTheStatusWithItsValues) {
  struct Row {
    const char* label;
    StatusText text;
    std::optional<StatusProgress> progress;
  };
  // The texts come from the functions under test, so the wording is not repeated here. Only the
  // rows that end a walk expect a StatusProgress.
  const Row rows[] = {
      {"load in part", load_in_part_text(table_of(3), {LoadStop::item_limit}), std::nullopt},
      {"load error", load_error_text(table_of(2), "'1x' is not a valid integer value"),
       std::nullopt},
      {"put back", put_back_text("/v/clip.avs"), std::nullopt},
      {"stopped after an error", stopped_after_error_text(1, 3), StatusProgress{Kind::stopped}},
      {"stopped", stopped_text("could not widen the trim"), StatusProgress{Kind::stopped}},
      {"finished in part", finished_in_part_text(2), StatusProgress{Kind::finished}},
      {"settings not saved", unsaved_settings_text("/c/KOBL_Settings.txt", "Read-only file system"),
       std::nullopt},
      {"no settings folder", no_settings_folder_text(), std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    test::RecordingDisplay display;
    show_status(display, row.text);
    // Comparing the whole list of calls fixes the order, log before status, and rules out further
    // calls. A status that carries progress where the row has none fails too.
    EXPECT_EQ(display.calls(),
              (std::vector<test::DisplayCall>{{"log", row.text.log, ""},
                                              {"status", row.text.status, "", row.progress}}));
  }
}

}  // namespace
}  // namespace kobl
