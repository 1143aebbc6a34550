// The hand-over of the worker's calls to the window's thread, and the close
// that ends it.

#include "app/window_core.h"

namespace kobl {

// The worker waits for each call, so calls keep their order and a box holds
// the worker until the user closes it. The hand-over is ours, under a mutex,
// rather than the toolkit's blocking call: it behaves the same on every
// toolkit, thread checkers can see it, and a closing window can answer the
// waiting calls, so that the worker can end and be joined.
bool WindowCore::on_window_thread(const std::function<void()>& call) {
  if (std::this_thread::get_id() == window_thread_) {
    call();
    return true;
  }
  PendingCall pending{call, PendingCall::Outcome::waiting, nullptr};
  std::unique_lock lock(calls_mutex_);
  if (closing_) return false;
  pending_calls_.push_back(&pending);
  // Under the lock: once closing, the window is woken no more.
  wake_window_thread();
  calls_done_.wait(lock, [&] { return pending.outcome != PendingCall::Outcome::waiting; });
  if (pending.error) std::rethrow_exception(pending.error);
  return pending.outcome == PendingCall::Outcome::done;
}

// Each call leaves the queue before it runs: a box's own event loop may
// serve the calls behind it. An error goes back to the worker, never
// through the toolkit's event loop.
void WindowCore::run_pending_calls() {
  if (end_requested_ && !end_begun_) {
    end_begun_ = true;
    end_program();
  }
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

WindowCore::PendingCall* WindowCore::next_pending_call() {
  std::lock_guard lock(calls_mutex_);
  if (pending_calls_.empty()) return nullptr;
  PendingCall* next = pending_calls_.front();
  pending_calls_.pop_front();
  return next;
}

void WindowCore::finish_call(PendingCall& call, std::exception_ptr error) {
  {
    std::lock_guard lock(calls_mutex_);
    call.error = std::move(error);
    call.outcome = PendingCall::Outcome::done;
  }
  calls_done_.notify_all();
}

// Nothing but a flag and a wake-up: the caller may be a signal's watcher,
// which must not wait for a window that is showing a box.
void WindowCore::request_end() {
  end_requested_ = true;
  std::lock_guard lock(calls_mutex_);
  if (!closing_) wake_window_thread();
}

void WindowCore::end_session() {
  begin_closing();
  state_.encoding.finish_program();
}

void WindowCore::begin_closing() {
  {
    std::lock_guard lock(calls_mutex_);
    if (closing_) return;
    for (Field field : {Field::e_ecl, Field::e_menc, Field::libav, Field::filter})
      closing_texts_[field_index(field)] = field_bytes(field);
    closing_ = true;
    for (PendingCall* waiting : pending_calls_) waiting->outcome = PendingCall::Outcome::skipped;
    pending_calls_.clear();
  }
  calls_done_.notify_all();
}

}  // namespace kobl
