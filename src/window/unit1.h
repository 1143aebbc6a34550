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
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/form.h"
#include "app/state.h"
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
  // on the window's thread, in order, the caller waiting for each.
  void set_status(const std::string& text) override;
  void set_frames(const std::string& text) override;
  void append_log(const std::string& line) override;
  void show_message(const std::string& text, const std::string& caption) override;
  void close_program() override;
  std::string text(kobl::Field field) override;
  void set_text(kobl::Field field, const std::string& text) override;

  QLineEdit* e_ecl;
  QPushButton* b_start;
  QPushButton* b_ecl;
  QLineEdit* e_menc;
  QPushButton* b_settings;
  QObject* ActionList1;  // holds the three actions
  QAction* FileOpen1;
  QAction* FileOpen2;
  QPlainTextEdit* Memo1;
  kobl::window::Picture* Image1;
  kobl::window::Picture* Image2;
  kobl::window::Picture* Image3;
  QLineEdit* info;
  QAction* FileExit1;
  QPushButton* exitbtn;
  QLineEdit* frames;
  QLineEdit* libav;
  QLineEdit* filter;

  void FileOpen1Accept();
  void FileOpen2Accept();
  void b_startClick();
  void Image2Click();
  void Image3Click();
  void filterChange();
  void libavChange();
  void e_mencChange();

 private:
  struct PendingCall {
    std::function<void()> call;
    bool done = false;
  };

  void create_fields();
  void create_pictures_and_buttons();
  void create_actions();
  void set_tab_order();
  void attach_handlers();
  void open_file(QFileDialog*& dialog, const char* name, void (TForm1::*accept)());
  // Runs a handler body; an error ends it and is shown in a box.
  void guarded(const std::function<void()>& body);
  void on_window_thread(const std::function<void()>& call);
  Q_INVOKABLE void run_pending_calls();
  QLineEdit* field_edit(kobl::Field field) const;

  kobl::AppState& state_;
  QFileDialog* ecl_dialog_ = nullptr;  // made at first use, then kept
  QFileDialog* menc_dialog_ = nullptr;
  // Calls from other threads, waiting for the window's thread.
  std::mutex calls_mutex_;
  std::condition_variable calls_done_;
  std::deque<PendingCall*> pending_calls_;
};
