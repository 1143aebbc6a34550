// What the core asks of the main window, on the window's thread.

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QMessageBox>
#include <QMetaObject>

#include "window/unit1.h"

using kobl::window::from_bytes;
using kobl::window::replace_text;

void TForm1::closeEvent(QCloseEvent* event) {
  begin_closing();
  QWidget::closeEvent(event);
}

std::string TForm1::field_bytes(kobl::Field field) const {
  return saved_fields()[kobl::field_index(field)]->bytes();
}

void TForm1::put_field_bytes(kobl::Field field, const std::string& bytes) {
  saved_fields()[kobl::field_index(field)]->set_bytes(bytes);
}

// The Qt window shows the walk's progress by the status line alone.
void TForm1::put_status(const std::string& text, const std::optional<kobl::StatusProgress>&) {
  replace_text(info, from_bytes(text));
}

void TForm1::put_frames(const std::string& text) { replace_text(frames, from_bytes(text)); }

void TForm1::add_log_line(const std::string& line) { Memo1->appendPlainText(from_bytes(line)); }

// Owned by the application, not by this window.
void TForm1::show_box(const std::string& text, const std::string& caption) {
  QMessageBox box(QMessageBox::NoIcon, from_bytes(caption), from_bytes(text), QMessageBox::Ok);
  box.exec();
}

void TForm1::show_error_box(const std::string& message) { kobl::window::show_error(message); }

void TForm1::click_exit() { exitbtn->click(); }

// Each box and dialog is answered as its Escape would; their loops return
// once this handler has.
void TForm1::end_program() {
  for (QWidget* window : QApplication::topLevelWidgets())
    if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible())
      dialog->reject();
  click_exit();
}

void TForm1::notice_problem(const std::string& text) { notice_.problem_shown(text); }

void TForm1::notice_batch_ended(const kobl::BatchEnd& end) { notice_.ended(end); }

void TForm1::enable_start(bool enabled) { b_start->setEnabled(enabled); }

void TForm1::show_encoder_found(bool found) {
  QPalette look = e_menc->palette();
  look.setColor(QPalette::Text, found ? Qt::black : Qt::red);
  e_menc->setPalette(look);
}

// A member rather than a lambda: Qt then keeps the receiver itself, which
// thread checkers can follow across its (unchecked) event queue.
void TForm1::wake_window_thread() {
  QMetaObject::invokeMethod(this, &TForm1::run_handed_over_calls, Qt::QueuedConnection);
}
