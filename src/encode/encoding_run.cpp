#include "encode/encoding_run.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "encode/mencode.h"
#include "platform/platform.h"

namespace kobl {

namespace {

constexpr const char* bad_menc_text =
    "Mencoder path is not valid! Set your mencoder path and press the encode button again.";
constexpr const char* bad_ecl_text =
    "ECL file does not exist. Load a ECL file and press the encode button again.";

void report_end(const std::optional<std::string>& stop_reason, RunState& state,
                Display& display) noexcept {
  try {
    if (stop_reason) return display.set_status(" info >> encoding stopped: " + *stop_reason);
    if (state.encode_enabled && state.auto_mode) display.close_program();
    display.set_status("encoding finished :)");
  } catch (...) {
    // Nothing is left to tell it to; the run is over either way.
  }
}

// The thread function: lets no error escape, and touches nothing of the run
// once `active` is clear.
void worker_main(std::shared_ptr<Batch> batch, RunState& state, Display& display) noexcept {
  std::optional<std::string> stop_reason;
  try {
    platform::name_current_thread("menc");
    platform::set_current_thread_idle();
    mencode(*batch, state, display).walk();
  } catch (const std::exception& error) {
    stop_reason = error.what();
  } catch (...) {
    stop_reason = "unknown error";
  }
  if (stop_reason) {
    std::lock_guard lock(batch->trim_mutex);
    put_back_widened(*batch);
  }
  state.running = false;
  report_end(stop_reason, state, display);
  batch->active = false;
}

bool names_file(Display& display, Field field, const char* complaint) {
  if (platform::file_exists(display.text(field))) return true;
  display.show_message(complaint, "Error");
  return false;
}

}  // namespace

// Every thread started, the latest last. An older one is at most making its
// last display call, which may wait for the main thread: it is joined only
// once it is no longer active, never waited for while active.
struct EncodingRun::Worker {
  struct Thread {
    std::thread thread;
    std::shared_ptr<Batch> batch;
  };
  std::vector<Thread> threads;

  bool any_active() const {
    return std::any_of(threads.begin(), threads.end(),
                       [](const Thread& t) { return t.batch->active.load(); });
  }

  void join_finished() {
    std::erase_if(threads, [](Thread& t) {
      if (t.batch->active) return false;
      t.thread.join();
      return true;
    });
  }
};

EncodingRun::EncodingRun(RunState& state) : state_(state), worker_(std::make_unique<Worker>()) {}

EncodingRun::~EncodingRun() {
  for (auto& t : worker_->threads) {
    try {
      t.batch->active ? t.thread.detach() : t.thread.join();
    } catch (...) {
    }
  }
}

bool EncodingRun::start_run(const JobTable& jobs, Display& display) {
  const bool menc_ok = names_file(display, Field::e_menc, bad_menc_text);
  const bool ecl_ok = names_file(display, Field::e_ecl, bad_ecl_text);
  if (!menc_ok || !ecl_ok || state_.running) return false;
  state_.running = true;
  try {
    worker_->join_finished();
    worker_->threads.reserve(worker_->threads.size() + 1);
    auto batch = std::make_shared<Batch>(jobs, state_);
    std::thread thread(worker_main, batch, std::ref(state_), std::ref(display));
    worker_->threads.push_back({std::move(thread), std::move(batch)});
  } catch (...) {
    state_.running = false;
    throw;
  }
  return true;
}

bool EncodingRun::worker_active() const { return worker_->any_active(); }

void EncodingRun::finish_program() {
  if (worker_->any_active()) {
    // Only the latest batch can hold a widened script. The lock is kept
    // until the end, so that the worker cannot edit the script again.
    Batch& latest = *worker_->threads.back().batch;
    std::lock_guard lock(latest.trim_mutex);
    put_back_widened(latest);
    platform::exit_now(0);
  }
  worker_->join_finished();
}

}  // namespace kobl
