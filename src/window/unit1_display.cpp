// The core's display operations on the main window.

#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

#include "window/unit1.h"

using kobl::window::from_bytes;
using kobl::window::replace_text;
using kobl::window::to_bytes;

// The worker waits for each call, so calls keep their order and a box holds
// the worker until the user closes it. The hand-over is ours, under a mutex,
// rather than a blocking queued call: it behaves the same, and thread
// checkers can see it, which they cannot inside Qt.
void TForm1::on_window_thread(const std::function<void()>& call) {
  if (QThread::currentThread() == thread()) return call();
  PendingCall pending{call};
  {
    std::lock_guard lock(calls_mutex_);
    pending_calls_.push_back(&pending);
  }
  // Invoked by name, so that Qt makes and reads the queued event itself.
  QMetaObject::invokeMethod(this, "run_pending_calls", Qt::QueuedConnection);
  std::unique_lock lock(calls_mutex_);
  calls_done_.wait(lock, [&] { return pending.done; });
}

// Each call leaves the queue before it runs: a box's own event loop may
// serve the calls behind it.
void TForm1::run_pending_calls() {
  for (;;) {
    PendingCall* next = nullptr;
    {
      std::lock_guard lock(calls_mutex_);
      if (pending_calls_.empty()) return;
      next = pending_calls_.front();
      pending_calls_.pop_front();
    }
    next->call();
    {
      std::lock_guard lock(calls_mutex_);
      next->done = true;
    }
    calls_done_.notify_all();
  }
}

QLineEdit* TForm1::field_edit(kobl::Field field) const {
  switch (field) {
    case kobl::Field::e_ecl: return e_ecl;
    case kobl::Field::e_menc: return e_menc;
    case kobl::Field::libav: return libav;
    case kobl::Field::filter: return filter;
  }
  return e_ecl;
}

void TForm1::set_status(const std::string& text) {
  on_window_thread([&] { replace_text(info, from_bytes(text)); });
}

void TForm1::set_frames(const std::string& text) {
  on_window_thread([&] { replace_text(frames, from_bytes(text)); });
}

void TForm1::append_log(const std::string& line) {
  on_window_thread([&] { Memo1->appendPlainText(from_bytes(line)); });
}

// Owned by the application, not by this window.
void TForm1::show_message(const std::string& text, const std::string& caption) {
  on_window_thread([&] {
    QMessageBox box(QMessageBox::NoIcon, from_bytes(caption), from_bytes(text), QMessageBox::Ok);
    box.exec();
  });
}

void TForm1::close_program() {
  on_window_thread([&] { exitbtn->click(); });
}

std::string TForm1::text(kobl::Field field) {
  std::string result;
  on_window_thread([&] { result = to_bytes(field_edit(field)->text()); });
  return result;
}

void TForm1::set_text(kobl::Field field, const std::string& text) {
  on_window_thread([&] { replace_text(field_edit(field), from_bytes(text)); });
}
