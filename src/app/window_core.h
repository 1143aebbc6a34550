#pragma once
// The main window without its toolkit: the start-up, the handlers, the
// hand-over of the worker's calls to the window's thread and the close. The
// Qt window and the Win32 window derive from it and supply only what a
// toolkit must (the protected operations below): the fields' bytes, the
// boxes, the START button, the encoder path's colour and a wake-up of their
// thread.

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/form.h"
#include "app/state.h"

namespace kobl {

class WindowCore : public Form {
 public:
  // On the window's thread, which every later call not made from it waits
  // for.
  explicit WindowCore(AppState& state);
  WindowCore(const WindowCore&) = delete;
  WindowCore& operator=(const WindowCore&) = delete;
  ~WindowCore() override = default;

  // The program around the window: the start-up (its error in a box, and
  // then no window), `show_and_wait` while the window is open, the close,
  // and the end of a batch still running. Returns the exit code, always 0.
  int run_program(const std::vector<std::string>& args, const std::function<void()>& show_and_wait);

  // Settings and the command line. Errors pass out, and the change handlers
  // save nothing while it fills the fields.
  void start_up(const std::vector<std::string>& args);

  // Display and Form. Calls from another thread are carried out on the
  // window's thread, in order, the caller waiting for each; an error of the
  // call passes to the caller. Once the window is closing, such calls are
  // answered at once: text() gives the bytes the field had at the close,
  // the others do nothing.
  void set_status(const std::string& text,
                  const std::optional<StatusProgress>& progress = std::nullopt) override;
  void set_frames(const std::string& text) override;
  void append_log(const std::string& line) override;
  void show_message(const std::string& text, const std::string& caption) override;
  void close_program() override;
  std::string text(Field field) override;
  void set_text(Field field, const std::string& text) override;
  void batch_ended(const BatchEnd& end) override;

  // The handlers. An error ends a handler and is shown in the error box.
  void ecl_file_chosen(const std::string& path);  // the ECL dialog's OK
  void encoder_chosen(const std::string& path);   // the encoder dialog's OK
  void b_startClick();
  void saved_field_changed();  // libav, filter and e_ecl (the file holds no ECL path)
  void e_mencChange();         // red while the path names no file

  // Any thread, a signal watcher's too: the system asks the program to end
  // (SIGTERM, SIGHUP, SIGINT; a console's close). Ends it as a close does,
  // through end_program on the window's thread; returns at once.
  void request_end();
  // The session ends and the system ends the program once the caller
  // returns (Windows: WM_ENDSESSION): the batch is stopped, its output
  // removed and the script put back before this returns.
  void end_session();

  // On the window's thread once the toolkit has been woken.
  void run_pending_calls();
  // Any close, while the fields still exist: answers every waiting call and
  // each later one at once, so that the worker can end and be joined.
  void begin_closing();

 protected:
  // What the core asks of a window. The window's thread only, except
  // wake_window_thread.
  virtual std::string field_bytes(Field field) const = 0;
  // Bytes the field already holds are no change and run no change handler.
  virtual void put_field_bytes(Field field, const std::string& bytes) = 0;
  virtual void put_status(const std::string& text,
                          const std::optional<StatusProgress>& progress) = 0;
  virtual void put_frames(const std::string& text) = 0;
  virtual void add_log_line(const std::string& line) = 0;
  // The application's modal box with one OK button; returns when closed.
  virtual void show_box(const std::string& text, const std::string& caption) = 0;
  // The box of an error that ends a handler or the start-up: caption "KOBL".
  virtual void show_error_box(const std::string& message) = 0;
  virtual void click_exit() = 0;  // as a click on exitbtn
  // Closes the open boxes and dialogs, then the window as click_exit does.
  virtual void end_program() { click_exit(); }
  virtual void enable_start(bool enabled) = 0;
  virtual void show_encoder_found(bool found) = 0;
  // Any thread: have run_pending_calls run soon on the window's thread.
  virtual void wake_window_thread() = 0;
  // A desktop notice for a user who is elsewhere, where the toolkit has
  // one: a box that the batch shows, and the batch's end.
  virtual void notice_problem(const std::string& /*text*/) {}
  virtual void notice_batch_ended(const BatchEnd& /*end*/) {}

 private:
  struct PendingCall {
    std::function<void()> call;
    enum class Outcome { waiting, done, skipped } outcome = Outcome::waiting;
    std::exception_ptr error;  // what the call threw
  };

  void guarded(const std::function<void()>& body);
  // False when the window was closing and the call was not run.
  bool on_window_thread(const std::function<void()>& call);
  PendingCall* next_pending_call();
  void finish_call(PendingCall& call, std::exception_ptr error);

  AppState& state_;
  const std::thread::id window_thread_;
  bool starting_up_ = false;
  std::atomic<bool> end_requested_{false};
  bool end_begun_ = false;  // the window's thread only
  // Calls from other threads, waiting for the window's thread.
  std::mutex calls_mutex_;
  std::condition_variable calls_done_;
  std::deque<PendingCall*> pending_calls_;
  bool closing_ = false;
  // The fields' bytes when the window began to close; fixed from then on.
  std::array<std::string, 4> closing_texts_;
};

// The index of a field among the four; throws std::out_of_range for a value
// that names none.
std::size_t field_index(Field field);

}  // namespace kobl
