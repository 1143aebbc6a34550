#pragma once
// The building blocks of the main window: its look and the controls placed
// at fixed pixel positions.

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRect>
#include <QString>
#include <functional>
#include <string>

#include "app/form_design.h"

namespace kobl::window {

// A picture drawn at its natural size at the top-left corner; a click
// anywhere on the control counts.
class Picture : public QLabel {
 public:
  Picture(QWidget* parent, const QPixmap& pixmap);
  std::function<void()> on_click;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool pressed_ = false;
};

// Tahoma 8 pt where the system has it, else a narrow sans-serif of the same
// pixel height.
QFont form_font();

// Mid-grey fields with flat one-pixel borders on a black window.
QString form_style_sheet();

// The designed texts are code page 1252.
inline QString design_text(const char* text) { return QString::fromLatin1(text); }
inline QRect design_rect(const design::Place& place) {
  return {place.left, place.top, place.width, place.height};
}

// A control as designed: its name, place, text and hint.
void place_field(QLineEdit* field, const design::ControlDesign& design);
template <typename Edit = QLineEdit>
Edit* make_field(QWidget* parent, design::Control control) {
  const design::ControlDesign& design = design::design_of(control);
  auto* field = new Edit(design_text(design.text), parent);
  place_field(field, design);
  return field;
}
QPlainTextEdit* make_log(QWidget* parent, design::Control control);
QPushButton* make_button(QWidget* parent, design::Control control);
Picture* make_picture(QWidget* parent, design::Control control, const QPixmap& pixmap);

// Sets the text shown from its start. Setting the text a field already
// holds is no change and runs no change event.
void replace_text(QLineEdit* field, const QString& text);

// The error box, as the application shows an error that ends a handler or
// the start-up: caption "KOBL", the message, one OK button.
void show_error(const std::string& message);

// An open-file dialog with the toolkit's defaults that also accepts the
// typed name of a file that does not exist.
QFileDialog* make_open_dialog(QWidget* parent, const char* name);

// Texts are bytes in the core; the window speaks the local 8-bit encoding.
inline QString from_bytes(const std::string& text) {
  return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::string to_bytes(const QString& text) { return text.toLocal8Bit().toStdString(); }

}  // namespace kobl::window
