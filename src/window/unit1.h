#pragma once
// The main window: the two path fields with their open-file pictures, the
// two option fields, the start picture, the command log, the status line
// and the frame field. It carries the core's display operations.

#include <QAction>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>
#include <array>
#include <optional>
#include <string>

#include "app/state.h"
#include "app/window_core.h"
#include "window/batch_notice.h"
#include "window/byte_field.h"
#include "window/form_parts.h"

class TForm1 : public QWidget, public kobl::WindowCore {
  Q_OBJECT

 public:
  // Builds the window with its designed texts, then attaches the change
  // handlers, so that building runs none of them.
  explicit TForm1(kobl::AppState& state);

  kobl::window::ByteField* e_ecl = nullptr;
  QPushButton* b_start = nullptr;
  QPushButton* b_ecl = nullptr;
  kobl::window::ByteField* e_menc = nullptr;
  QPushButton* b_settings = nullptr;
  QObject* ActionList1 = nullptr;  // holds the three actions
  QAction* FileOpen1 = nullptr;
  QAction* FileOpen2 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  kobl::window::Picture* Image1 = nullptr;
  kobl::window::Picture* Image2 = nullptr;
  kobl::window::Picture* Image3 = nullptr;
  QLineEdit* info = nullptr;
  QAction* FileExit1 = nullptr;
  QPushButton* exitbtn = nullptr;
  QLineEdit* frames = nullptr;
  kobl::window::ByteField* libav = nullptr;
  kobl::window::ByteField* filter = nullptr;

  void Image2Click();
  void Image3Click();

 protected:
  // Any close: the close button, Alt+F4, Alt+B and the automatic close.
  void closeEvent(QCloseEvent* event) override;

  // What the core asks of the window (unit1_display.cpp): the bytes of the
  // ByteFields, info, frames and Memo1, a queued call of the hand-over;
  std::string field_bytes(kobl::Field field) const override;
  void put_field_bytes(kobl::Field field, const std::string& bytes) override;
  void put_status(const std::string& text,
                  const std::optional<kobl::StatusProgress>& progress) override;
  void put_frames(const std::string& text) override;
  void add_log_line(const std::string& line) override;
  void wake_window_thread() override;
  // the desktop notice of a box from the batch and of its end;
  void notice_problem(const std::string& text) override;
  void notice_batch_ended(const kobl::BatchEnd& end) override;
  // the message boxes, the buttons and the palette of e_menc.
  void show_box(const std::string& text, const std::string& caption) override;
  void show_error_box(const std::string& message) override;
  void click_exit() override;
  void end_program() override;
  void enable_start(bool enabled) override;
  void show_encoder_found(bool found) override;

 private:
  void create_fields();
  void create_pictures_and_buttons();
  void create_actions();
  void set_tab_order();
  void attach_handlers();
  // Runs `accept` with the chosen path when the dialog ends with OK.
  void open_file(QFileDialog*& dialog, const char* name,
                 void (kobl::WindowCore::*accept)(const std::string&));
  QWidget* control(kobl::design::Control control) const;
  void run_handed_over_calls() { run_pending_calls(); }
  std::array<kobl::window::ByteField*, 4> saved_fields() const {
    return {e_ecl, e_menc, libav, filter};  // in the order of kobl::Field
  }

  QFileDialog* ecl_dialog_ = nullptr;  // made at first use, then kept
  QFileDialog* menc_dialog_ = nullptr;
  kobl::window::BatchNotice notice_{*this};  // for a user who is elsewhere
};
