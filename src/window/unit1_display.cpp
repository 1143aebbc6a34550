// The core's display operations on the main window.

#include <QCloseEvent>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>
#include <stdexcept>

#include "window/unit1.h"

using kobl::window::from_bytes;
using kobl::window::replace_text;

namespace {

std::size_t field_index(kobl::Field field) {
  const auto index = static_cast<std::size_t>(field);
  if (index > static_cast<std::size_t>(kobl::Field::filter))
    throw std::out_of_range("no such field: " + std::to_string(index));
  return index;
}

}  // namespace

// The worker waits for each call, so calls keep their order and a box holds
// the worker until the user closes it. The hand-over is ours, under a mutex,
// rather than a blocking queued call: it behaves the same, thread checkers
// can see it, which they cannot inside Qt, and a closing window can answer
// the waiting calls, so that the worker can end and be joined.
void TForm1::on_window_thread(const std::function<void()>& call,
                              const std::function<void()>& when_closing) {
  if (QThread::currentThread() == thread()) return call();
  PendingCall pending{call, PendingCall::Outcome::waiting, nullptr};
  std::unique_lock lock(calls_mutex_);
  if (!closing_) {
    pending_calls_.push_back(&pending);
    lock.unlock();
    QMetaObject::invokeMethod(this, &TForm1::run_pending_calls, Qt::QueuedConnection);
    lock.lock();
    calls_done_.wait(lock, [&] { return pending.outcome != PendingCall::Outcome::waiting; });
  }
  lock.unlock();
  if (pending.error) std::rethrow_exception(pending.error);
  if (pending.outcome != PendingCall::Outcome::done && when_closing) when_closing();
}

// Each call leaves the queue before it runs: a box's own event loop may
// serve the calls behind it.
void TForm1::run_pending_calls() {
  while (PendingCall* next = next_pending_call()) {
    std::exception_ptr error;
    try {
      next->call();
    } catch (...) {
      error = std::current_exception();
    }
    finish_call(*next, std::move(error));  // the worker holds the only reference
  }
}

TForm1::PendingCall* TForm1::next_pending_call() {
  std::lock_guard lock(calls_mutex_);
  if (pending_calls_.empty()) return nullptr;
  PendingCall* next = pending_calls_.front();
  pending_calls_.pop_front();
  return next;
}

void TForm1::finish_call(PendingCall& call, std::exception_ptr error) {
  {
    std::lock_guard lock(calls_mutex_);
    call.error = std::move(error);
    call.outcome = PendingCall::Outcome::done;
  }
  calls_done_.notify_all();
}

void TForm1::closeEvent(QCloseEvent* event) {
  begin_closing();
  QWidget::closeEvent(event);
}

void TForm1::begin_closing() {
  {
    std::lock_guard lock(calls_mutex_);
    if (closing_) return;
    for (kobl::Field field :
         {kobl::Field::e_ecl, kobl::Field::e_menc, kobl::Field::libav, kobl::Field::filter})
      closing_texts_[field_index(field)] = field_edit(field)->bytes();
    closing_ = true;
    for (PendingCall* waiting : pending_calls_) waiting->outcome = PendingCall::Outcome::skipped;
    pending_calls_.clear();
  }
  calls_done_.notify_all();
}

kobl::window::ByteField* TForm1::field_edit(kobl::Field field) const {
  switch (field) {
    case kobl::Field::e_ecl: return e_ecl;
    case kobl::Field::e_menc: return e_menc;
    case kobl::Field::libav: return libav;
    case kobl::Field::filter: return filter;
  }
  throw std::out_of_range("no such field: " + std::to_string(static_cast<int>(field)));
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
  const bool from_batch = QThread::currentThread() != thread();
  on_window_thread([&] {
    if (from_batch) notice_.problem_shown(text);
    QMessageBox box(QMessageBox::NoIcon, from_bytes(caption), from_bytes(text), QMessageBox::Ok);
    box.exec();
  });
}

void TForm1::batch_ended(const kobl::BatchEnd& end) {
  on_window_thread([&] { notice_.ended(end); });
}

void TForm1::close_program() {
  on_window_thread([&] { exitbtn->click(); });
}

std::string TForm1::text(kobl::Field field) {
  std::string result;
  on_window_thread([&] { result = field_edit(field)->bytes(); },
                   [&] { result = closing_texts_[field_index(field)]; });
  return result;
}

void TForm1::set_text(kobl::Field field, const std::string& text) {
  on_window_thread([&] { field_edit(field)->set_bytes(text); });
}
