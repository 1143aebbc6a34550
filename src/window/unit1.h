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
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/form.h"
#include "app/state.h"
#include "window/batch_notice.h"
#include "window/byte_field.h"
#include "window/form_parts.h"

class TForm1 : public QWidget, public kobl::Form {
  Q_OBJECT

 public:
  // Builds the window with its designed texts, then attaches the change
  // handlers, so that building runs none of them.
  explicit TForm1(kobl::AppState& state);

  // The start-up: settings and the command line. Errors pass out.
  void start_up(const std::vector<std::string>& args);

  // kobl::Display and kobl::Form. Calls from another thread are carried out
  // on the window's thread, in order, the caller waiting for each; an error
  // of the call passes to the caller. Once the window is closing, such calls
  // are answered at once: text() gives the bytes the field last had, the
  // others do nothing.
  void set_status(const std::string& text) override;
  void set_frames(const std::string& text) override;
  void append_log(const std::string& line) override;
  void show_message(const std::string& text, const std::string& caption) override;
  void close_program() override;
  std::string text(kobl::Field field) override;
  void set_text(kobl::Field field, const std::string& text) override;
  void batch_ended(const kobl::BatchEnd& end) override;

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

  void FileOpen1Accept();
  void FileOpen2Accept();
  void b_startClick();
  void Image2Click();
  void Image3Click();
  void filterChange();
  void libavChange();
  void e_mencChange();
  void e_eclChange();

 protected:
  // Any close: the close button, Alt+F4, Alt+B and the automatic close.
  void closeEvent(QCloseEvent* event) override;

 private:
  struct PendingCall {
    std::function<void()> call;
    enum class Outcome { waiting, done, skipped } outcome = Outcome::waiting;
    std::exception_ptr error;  // what the call threw
  };

  void create_fields();
  void create_pictures_and_buttons();
  void create_actions();
  void set_tab_order();
  void attach_handlers();
  void open_file(QFileDialog*& dialog, const char* name, void (TForm1::*accept)());
  // Runs a handler body; an error ends it and is shown in a box.
  void guarded(const std::function<void()>& body);
  // The handlers of the saved fields; the start-up saves once, at its end.
  void save_after_change();
  void on_window_thread(const std::function<void()>& call,
                        const std::function<void()>& when_closing = {});
  void run_pending_calls();
  PendingCall* next_pending_call();
  void finish_call(PendingCall& call, std::exception_ptr error);
  // Answers every waiting call and each later one at once.
  void begin_closing();
  kobl::window::ByteField* field_edit(kobl::Field field) const;

  kobl::AppState& state_;
  QFileDialog* ecl_dialog_ = nullptr;  // made at first use, then kept
  QFileDialog* menc_dialog_ = nullptr;
  // Calls from other threads, waiting for the window's thread.
  std::mutex calls_mutex_;
  std::condition_variable calls_done_;
  std::deque<PendingCall*> pending_calls_;
  bool closing_ = false;
  // The fields' bytes when the window began to close; fixed from then on.
  std::array<std::string, 4> closing_texts_;
  bool starting_up_ = false;
  kobl::window::BatchNotice notice_{*this};  // for a user who is elsewhere
};
