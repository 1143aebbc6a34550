// Every status-line text of our own fits the status field whole at the
// design's font, measured on the real field; the whole story is in the
// command log. The numbers and names in each are at their widest.

#include <QStyle>
#include <QStyleOptionFrame>

#include "app/status_texts.h"
#include "window/window_fixture.h"

namespace kobl::test {
namespace {

// The width that the field shows text in: its contents less the frame and
// the line edit's own margin of 2 pixels a side.
int text_room(const QLineEdit* field) {
  QStyleOptionFrame option;
  option.initFrom(field);
  option.rect = field->contentsRect();
  option.lineWidth = field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field);
  return field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field).width() - 4;
}

JobTable table_of(int count) {
  JobTable table;
  table.item_count = count;
  table.last_item = count > 0 ? count - 1 : 0;
  return table;
}

struct Row {
  const char* label;
  StatusText text;
};

std::vector<Row> rows() {
  const std::string path = "/home/a-user-with-a-long-name/Videos/DVD projects/2026/" +
                           std::string(120, 'x') + "/KOBL_Settings.txt";
  const std::string reason = "No space left on device, and a reason that runs on and on";
  return {
      {"load in part", load_in_part_text(table_of(500), {LoadStop::item_limit})},
      {"load error", load_error_text(table_of(499), "'1234567890x' is not a valid integer value")},
      {"put back", put_back_text(path)},
      {"stopped after an error", stopped_after_error_text(500, 500)},
      {"stopped", stopped_text("could not put back the trim of " + path + ": " + reason)},
      {"finished in part", finished_in_part_text(499)},
      {"settings not saved", unsaved_settings_text(path, reason)},
      {"no settings folder", no_settings_folder_text()},
  };
}

using StatusTexts = WindowTest;

TEST_F(StatusTexts, EachFitsTheStatusFieldAtTheDesignsFont) {
  build();
  const QFontMetrics metrics(form->info->font());
  const int room = text_room(form->info);
  ASSERT_GT(room, 300);  // the 351-pixel field, less its frame
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.label);
    const QString status = QString::fromStdString(row.text.status);
    EXPECT_LE(metrics.horizontalAdvance(status), room) << row.text.status;
    EXPECT_LE(row.text.status.size(), 62u) << "about 60 characters at any font";
    EXPECT_GT(row.text.log.size(), 0u);
  }
}

// The measure does see a text that is cut off: the status line that the
// end of an unlucky batch used to show.
TEST_F(StatusTexts, TheMeasureCatchesATextThatIsCutOff) {
  build();
  const QFontMetrics metrics(form->info->font());
  const QString old_text =
      " info >> encoding stopped after an error: 12 of 40 items encoded. Start KOBL again to "
      "encode the rest.";
  EXPECT_GT(metrics.horizontalAdvance(old_text), text_room(form->info));
}

}  // namespace
}  // namespace kobl::test
