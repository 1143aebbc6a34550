// The built window before the start-up: its frame, every control's place,
// designed text, hint and look, the pictures, the actions and the Tab order.

#include <QFontInfo>
#include <QScrollBar>
#include <QTest>

#include "app/settings.h"
#include "window/window_fixture.h"

namespace kobl::test {
namespace {

using WindowLayout = WindowTest;

// The tool tip is compared exactly, so the space at the end counts.
QString menc_hint() {
  return "this is the actual path to your mencoder(avs). if this path is not valid, change it "
         "with the [ . ] button ";
}

// Equal minimum and maximum sizes are what keep the user from resizing the window; the missing
// maximize button goes with them.
TEST_F(WindowLayout, WindowFrameIsFixedBlackAndPlaced) {
  build();
  EXPECT_EQ(form->windowTitle(), "KOBL 0.4");
  // Qt returns the application name while no display name is set. A display name of its own would
  // be appended to the window title on some platforms.
  EXPECT_EQ(QApplication::applicationDisplayName(), QApplication::applicationName());
  EXPECT_EQ(form->size(), QSize(399, 167));
  EXPECT_EQ(form->minimumSize(), QSize(399, 167));
  EXPECT_EQ(form->maximumSize(), QSize(399, 167));
  EXPECT_EQ(form->pos(), QPoint(412, 308));
  const Qt::WindowFlags flags = form->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(form->palette().color(QPalette::Window), QColor(Qt::black));
  EXPECT_TRUE(form->autoFillBackground());
  EXPECT_TRUE(form->windowIcon().availableSizes().contains(QSize(32, 32)));
}

// The expected look of one control. The flag shown means not explicitly hidden, which is not the
// same as in sight: exitbtn starts at x = 424 in a window 399 wide, yet counts as shown, and so
// its mnemonic works.
struct Placed {
  const char* name;
  QRect place;
  QString text;
  QString hint;
  bool shown;
};

TEST_F(WindowLayout, EveryControlHasItsPlaceDesignedTextAndHint) {
  build();
  const Placed table[] = {
      {"e_ecl", {2, 4, 151, 19}, "ecl file", "path to your actual ecl file", true},
      {"e_menc", {2, 24, 151, 19}, "settings file", menc_hint(), true},
      {"libav",
       {170, 4, 183, 19},
       default_libav_text,
       "enter your libav parameter settings here",
       true},
      {"filter", {170, 24, 183, 19}, "      ", "enter your mencoder filter settings here", true},
      {"info", {2, 144, 351, 19}, " info >> please load your ecl file now!", "", true},
      {"frames", {352, 144, 45, 19}, "", "number of frames in the actual item", true},
      {"b_start", {432, 156, 41, 40}, "START", "", false},
      {"b_ecl", {440, 96, 16, 15}, ".", "", false},
      {"b_settings", {436, 65, 17, 19}, ".", "", false},
      {"exitbtn", {424, 128, 33, 17}, "&Beenden", "", true},
  };
  for (const Placed& row : table) {
    SCOPED_TRACE(row.name);
    // Lookup by object name ties the names to the table; the last two checks of the test tie them
    // to the form's members.
    auto* widget = form->findChild<QWidget*>(row.name);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->geometry(), row.place);
    // Read as a property because the table mixes line edits and buttons, and both have "text".
    // Memo1 has no such property and gets its own test.
    EXPECT_EQ(widget->property("text").toString(), row.text);
    EXPECT_EQ(widget->toolTip(), row.hint);
    // The window is built but not shown, so isVisible would be false for all controls. isHidden
    // tells the hidden ones apart.
    EXPECT_EQ(!widget->isHidden(), row.shown);
    EXPECT_TRUE(widget->isEnabled());
  }
  // Building runs no change handler: "settings file" names no file, yet the
  // encoder field keeps its designed colour.
  EXPECT_EQ(form->e_menc->palette().color(QPalette::Text), form->palette().color(QPalette::Text));
  EXPECT_NE(form->e_menc->palette().color(QPalette::Text), QColor(Qt::red));
  EXPECT_EQ(form->e_ecl, form->findChild<QLineEdit*>("e_ecl"));
  EXPECT_EQ(form->exitbtn, form->findChild<QPushButton*>("exitbtn"));
}

TEST_F(WindowLayout, CommandLogWrapsWithoutScrollBarsAndStartsEmpty) {
  build();
  QPlainTextEdit* log = form->Memo1;
  EXPECT_EQ(log->geometry(), QRect(2, 46, 395, 97));
  EXPECT_EQ(log->toolTip(),
            "your mencoder commands. execute them in the dos box, if you want to test specific "
            "parameters");
  EXPECT_TRUE(log->toPlainText().isEmpty());
  // Wrapping to the widget's width keeps long commands readable, since both scroll bars are
  // switched off.
  EXPECT_EQ(log->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_EQ(log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(log->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  // The log can be typed into, which is why other tests check that shortcuts and Tabs leave no
  // text in it.
  EXPECT_FALSE(log->isReadOnly());
  EXPECT_EQ(log->palette().color(QPalette::Text), QColor(Qt::black));
}

TEST_F(WindowLayout, FieldsAreGreyWithElevenPixelText) {
  start();
  for (QWidget* field :
       std::initializer_list<QWidget*>{form->e_ecl, form->e_menc, form->libav, form->filter,
                                       form->info, form->frames, form->Memo1}) {
    SCOPED_TRACE(field->objectName().toStdString());
    // Grabbing renders the field, so the colours are checked as painted, border included, and not
    // as the palette states them.
    const QImage look = field->grab().toImage();
    // Three pixels in from the lower right corner lies inside the border and away from the start
    // of the text. The colour equals Qt::gray.
    EXPECT_EQ(look.pixelColor(field->width() - 3, field->height() - 3), QColor(160, 160, 164));
    EXPECT_EQ(look.pixelColor(0, 0), QColor(Qt::black));  // the flat border
    // QFontInfo describes the font really in use after matching, where QFont would repeat the
    // requested size.
    EXPECT_EQ(QFontInfo(field->font()).pixelSize(), 11);
    EXPECT_FALSE(field->property("readOnly").toBool());
  }
}

// The place is the label's rectangle and the picture the size of its pixmap, which is smaller, so
// a margin remains that takes clicks too.
struct Pictured {
  const char* name;
  QRect place;
  QSize picture;
  QString hint;
};

TEST_F(WindowLayout, PicturesHaveTheirSizesHintsAndTakeNoFocus) {
  build();
  const Pictured table[] = {
      {"Image1", {356, 4, 49, 49}, {41, 40}, "start encoding"},
      {"Image2", {152, 5, 21, 21}, {16, 18}, "load your ecl file with this button"},
      {"Image3", {152, 25, 21, 19}, {16, 18}, "load your mencoder binary with this button"},
  };
  for (const Pictured& row : table) {
    SCOPED_TRACE(row.name);
    auto* picture = form->findChild<QLabel*>(row.name);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->geometry(), row.place);
    EXPECT_EQ(picture->pixmap().size(), row.picture);
    // Keeps the picture in the label's upper left corner, so the margin lies to the right and
    // below.
    EXPECT_EQ(picture->alignment(), Qt::AlignLeft | Qt::AlignTop);
    EXPECT_EQ(picture->toolTip(), row.hint);
    // A click on a picture leaves the keyboard focus where it was, and Tab passes the pictures by.
    EXPECT_EQ(picture->focusPolicy(), Qt::NoFocus);
  }
}

TEST_F(WindowLayout, ActionsHaveTheirCaptionsAndOnlyTheEclDialogHasCtrlO) {
  build();
  EXPECT_EQ(form->FileOpen1->text(), ".");
  EXPECT_EQ(form->FileOpen2->text(), "Ö&ffnen...");
  EXPECT_EQ(form->FileExit1->text(), "&Beenden");
  EXPECT_EQ(form->FileOpen1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
  EXPECT_TRUE(form->FileOpen2->shortcut().isEmpty());
  EXPECT_TRUE(form->FileExit1->shortcut().isEmpty());
  EXPECT_EQ(form->FileOpen1->parent(), form->ActionList1);
  // A shortcut works through a widget that holds the action. Being a child of ActionList1 is not
  // enough, so the form must have it among its actions.
  EXPECT_TRUE(form->actions().contains(form->FileOpen1));
}

// The exit button is out of the order: Tab and Space would close KOBL, in
// the middle of a batch, through a button nobody sees.
TEST_F(WindowLayout, TabWalksTheFieldsInOrderAndWrapsAround) {
  // Focus needs a shown and active window, so build() alone would not do.
  start();
  // The first field stands at both ends, so seven Tabs cover the seven fields and the step back to
  // the start.
  const std::vector<QWidget*> order = {form->e_ecl,  form->e_menc, form->Memo1,  form->info,
                                       form->frames, form->libav,  form->filter, form->e_ecl};
  EXPECT_EQ(QApplication::focusWidget(), form->e_ecl);
  for (std::size_t i = 1; i < order.size(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), order[i])
        << "after " << order[i - 1]->objectName().toStdString();
  }
  // A plain text edit takes Tab as a character unless told to pass the focus on.
  EXPECT_TRUE(form->Memo1->toPlainText().isEmpty()) << "the log took the Tab as text";
}

}  // namespace
}  // namespace kobl::test
