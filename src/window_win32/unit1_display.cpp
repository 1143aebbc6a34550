// The core's display operations on the main window, and the hand-over of
// calls from the worker thread to the window's thread.

#include <stdexcept>

#include "window_win32/form_parts.h"
#include "window_win32/taskbar_progress.h"
#include "window_win32/unit1.h"

namespace win = kobl::window_win32;

namespace {

constexpr UINT run_calls_message = WM_APP + 1;

}  // namespace

// The worker waits for each call, so calls keep their order and a box holds
// the worker until the user closes it. Once the window is closing, calls
// are answered at once, so that the worker can end and be joined.
bool TForm1::on_window_thread(const std::function<void()>& call) {
  if (::GetCurrentThreadId() == thread_) {
    call();
    return true;
  }
  PendingCall pending{call, false, false, nullptr};
  std::unique_lock lock(calls_mutex_);
  if (closing_) return false;
  pending_calls_.push_back(&pending);
  ::PostMessageA(calls_window_, run_calls_message, 0, 0);
  calls_done_.wait(lock, [&] { return pending.done || pending.abandoned; });
  if (pending.error) std::rethrow_exception(pending.error);
  return pending.done;
}

// Each call leaves the queue before it runs: a box's own message loop may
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
    // An error goes back to the worker, never through the window procedure.
    std::exception_ptr error;
    try {
      next->call();
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::lock_guard lock(calls_mutex_);
      next->error = std::move(error);
      next->done = true;
    }
    calls_done_.notify_all();
  }
}

// While the window still has its fields: their texts stay readable.
void TForm1::begin_closing() {
  std::array<std::string, 4> texts;
  for (const kobl::Field field :
       {kobl::Field::e_ecl, kobl::Field::e_menc, kobl::Field::libav, kobl::Field::filter})
    texts[static_cast<std::size_t>(field)] = win::window_text(field_edit(field));
  {
    std::lock_guard lock(calls_mutex_);
    texts_at_close_ = texts;
    closing_ = true;
    for (PendingCall* waiting : pending_calls_) waiting->abandoned = true;
    pending_calls_.clear();
  }
  calls_done_.notify_all();
}

HWND TForm1::field_edit(kobl::Field field) const {
  switch (field) {
    case kobl::Field::e_ecl: return e_ecl;
    case kobl::Field::e_menc: return e_menc;
    case kobl::Field::libav: return libav;
    case kobl::Field::filter: return filter;
  }
  throw std::out_of_range("no such field: " + std::to_string(static_cast<int>(field)));
}

void TForm1::set_status(const std::string& text) {
  on_window_thread([&] {
    win::replace_text(info, text);
    kobl::window_win32::show_taskbar_progress(handle_, text);
  });
}

void TForm1::set_frames(const std::string& text) {
  on_window_thread([&] { win::replace_text(frames, text); });
}

void TForm1::append_log(const std::string& line) {
  on_window_thread([&] { win::append_line(Memo1, line); });
}

// Owned by the application, not by this window.
void TForm1::show_message(const std::string& text, const std::string& caption) {
  on_window_thread([&] { win::show_box(text, caption); });
}

void TForm1::close_program() {
  on_window_thread([&] { click(exitbtn); });
}

std::string TForm1::text(kobl::Field field) {
  std::string result;
  if (on_window_thread([&] { result = win::window_text(field_edit(field)); })) return result;
  field_edit(field);  // an unknown field is an error here too
  std::lock_guard lock(calls_mutex_);
  return texts_at_close_[static_cast<std::size_t>(field)];
}

void TForm1::set_text(kobl::Field field, const std::string& text) {
  on_window_thread([&] { win::replace_text(field_edit(field), text); });
}
