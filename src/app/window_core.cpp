#include "app/window_core.h"

#include <stdexcept>

#include "app/settings.h"
#include "app/startup.h"
#include "platform/platform.h"

namespace kobl {

std::size_t field_index(Field field) {
  const auto index = static_cast<std::size_t>(field);
  if (index > static_cast<std::size_t>(Field::filter))
    throw std::out_of_range("no such field: " + std::to_string(index));
  return index;
}

WindowCore::WindowCore(AppState& state)
    : state_(state), window_thread_(std::this_thread::get_id()) {}

int WindowCore::run_program(const std::vector<std::string>& args,
                            const std::function<void()>& show_and_wait) {
  bool started = false;
  try {
    start_up(args);
    started = true;
  } catch (const std::exception& error) {
    show_error_box(error.what());
  } catch (...) {
    show_error_box("");
  }
  // A request to end that came during the start-up shows no window.
  if (started && !end_requested_) show_and_wait();
  // A worker that the start-up began may still be talking to the window: a
  // closed window answers it at once, so that it can be ended and joined.
  begin_closing();
  state_.encoding.finish_program();
  return 0;
}

void WindowCore::start_up(const std::vector<std::string>& args) {
  // Also when the start-up ends with an error.
  struct Filling {
    bool& flag;
    ~Filling() { flag = false; }
  } filling{starting_up_};
  starting_up_ = true;
  kobl::start_up(state_, *this, args);
  // A batch that "-ecl" started disables START, as a click on it would.
  if (state_.encoding.worker_active()) enable_start(false);
}

void WindowCore::guarded(const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& error) {
    show_error_box(error.what());
  } catch (...) {
    show_error_box("");
  }
}

void WindowCore::ecl_file_chosen(const std::string& path) {
  guarded([&] {
    put_field_bytes(Field::e_ecl, path);
    load_ecl(state_, *this);
    if (state_.jobs.last_item > 0) enable_start(true);
    save_settings(state_, *this);
  });
}

void WindowCore::encoder_chosen(const std::string& path) {
  guarded([&] {
    put_field_bytes(Field::e_menc, path);
    save_settings(state_, *this);
  });
}

void WindowCore::b_startClick() {
  guarded([this] {
    if (state_.encoding.start_run(state_.jobs, *this)) enable_start(false);
  });
}

void WindowCore::saved_field_changed() {
  guarded([this] {
    if (!starting_up_) save_settings(state_, *this);
  });
}

// A folder, an empty text and a missing path all count as no file.
void WindowCore::e_mencChange() {
  guarded([this] { show_encoder_found(platform::file_exists(field_bytes(Field::e_menc))); });
}

void WindowCore::set_status(const std::string& text,
                            const std::optional<StatusProgress>& progress) {
  on_window_thread([&] { put_status(text, progress); });
}

void WindowCore::set_frames(const std::string& text) {
  on_window_thread([&] { put_frames(text); });
}

void WindowCore::append_log(const std::string& line) {
  on_window_thread([&] { add_log_line(line); });
}

void WindowCore::show_message(const std::string& text, const std::string& caption) {
  const bool from_batch = std::this_thread::get_id() != window_thread_;
  on_window_thread([&] {
    if (from_batch) notice_problem(text);
    show_box(text, caption);
  });
}

void WindowCore::batch_ended(const BatchEnd& end) {
  on_window_thread([&] { notice_batch_ended(end); });
}

void WindowCore::close_program() {
  on_window_thread([&] { click_exit(); });
}

std::string WindowCore::text(Field field) {
  std::string result;
  if (on_window_thread([&] { result = field_bytes(field); })) return result;
  std::lock_guard lock(calls_mutex_);
  return closing_texts_[field_index(field)];
}

void WindowCore::set_text(Field field, const std::string& text) {
  on_window_thread([&] { put_field_bytes(field, text); });
}

}  // namespace kobl
