/*
 * Creates the window's controls from their design records and sets their common look. The make
 * functions look up a control's design, construct the widget under its parent, which then owns it,
 * and pass it through one helper for name, position and hint. Pictures have no click signal of
 * their own, so they work one out from mouse events and call a stored function.
 */
#include "window/form_parts.h"

#include <QMessageBox>
#include <QMouseEvent>

namespace kobl::window {

Picture::Picture(QWidget* parent, const QPixmap& pixmap) : QLabel(parent) {
  setPixmap(pixmap);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

// Each press overwrites the mark, so pressing another button while the left one is held cancels
// the click.
void Picture::mousePressEvent(QMouseEvent* event) { pressed_ = event->button() == Qt::LeftButton; }

// A click is a left press and release both on the control.
void Picture::mouseReleaseEvent(QMouseEvent* event) {
  const bool click =
      pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  // Cleared before the handler runs, because the handler may open a dialog whose own event loop
  // delivers further events.
  pressed_ = false;
  if (click && on_click) on_click();
}

QFont form_font() {
  QFont font;
  font.setFamilies({"Tahoma", "DejaVu Sans Condensed", "Liberation Sans Narrow"});
  font.setStyleHint(QFont::SansSerif);
  // 8 x 96 / 72 is 10.67, rounded to 11. A size in pixels keeps the text in step with the fixed
  // pixel positions at other screen resolutions.
  font.setPixelSize(11);  // 8 pt at 96 dots per inch
  return font;
}

// Only the window's own controls: its dialogs keep the toolkit's look.
QString form_style_sheet() {
  // The rules match the object name "Form1", which the window has to carry, and ">" reaches direct
  // children only.
  return "#Form1 > QLineEdit, #Form1 > QPlainTextEdit {"
         " background-color: rgb(160, 160, 164); border: 1px solid black; padding: 0px; }"
         "#Form1 > QPlainTextEdit { color: black; }";
}

namespace {

void name_and_place(QWidget* control, const design::ControlDesign& design) {
  control->setObjectName(design.name);
  control->setGeometry(design_rect(design.place));
  if (design.hint) control->setToolTip(design_text(design.hint));
}

}  // namespace

void place_field(QLineEdit* field, const design::ControlDesign& design) {
  name_and_place(field, design);
  // Setting a text leaves the cursor at its end, which would scroll a long text to show its tail.
  field->setCursorPosition(0);
}

QPlainTextEdit* make_log(QWidget* parent, design::Control control) {
  auto* log = new QPlainTextEdit(parent);
  name_and_place(log, design::design_of(control));
  log->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Without this the log would keep the Tab key for itself and stop keyboard movement through the
  // window.
  log->setTabChangesFocus(true);
  log->document()->setDocumentMargin(1);
  return log;
}

QPushButton* make_button(QWidget* parent, design::Control control) {
  const design::ControlDesign& design = design::design_of(control);
  auto* button = new QPushButton(design_text(design.text), parent);
  name_and_place(button, design);
  return button;
}

// Windowed controls cover the pictures where the two overlap, so the
// pictures lie beneath every other control.
Picture* make_picture(QWidget* parent, design::Control control, const QPixmap& pixmap) {
  auto* picture = new Picture(parent, pixmap);
  name_and_place(picture, design::design_of(control));
  picture->lower();
  return picture;
}

void replace_text(QLineEdit* field, const QString& text) {
  // Returning early also leaves the user's cursor and selection as they are.
  if (field->text() == text) return;
  field->setText(text);
  field->setCursorPosition(0);
}

void show_error(const std::string& message) {
  QMessageBox box(QMessageBox::Critical, "KOBL", from_bytes(message), QMessageBox::Ok);
  // Blocks until the box is answered; having no parent, it also works before a window exists.
  box.exec();
}

QFileDialog* make_open_dialog(QWidget* parent, const char* name) {
  auto* dialog = new QFileDialog(parent);
  dialog->setObjectName(name);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::AnyFile);
  return dialog;
}

}  // namespace kobl::window
