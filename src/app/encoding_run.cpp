#include "app/encoding_run.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/mencode.h"
#include "app/status_texts.h"
#include "encode/build_command.h"
#include "encode/encoder_command.h"
#include "platform/platform.h"

namespace kobl {

namespace {

constexpr const char* bad_menc_text =
    "Mencoder path is not valid! Set your mencoder path and press the encode button again.";
constexpr const char* bad_ecl_text =
    "ECL file does not exist. Load a ECL file and press the encode button again.";

void show_end(const WalkSummary& walk, const Batch& batch, const RunState& state,
              Display& display) {
  if (!state.encode_enabled && walk.encoded < walk.in_range)
    return show_status(display, stopped_after_error_text(walk.encoded, walk.in_range));
  if (!batch.load_complete)
    return show_status(display, finished_in_part_text(batch.jobs.item_count));
  display.set_status("encoding finished :)", StatusProgress{StatusProgress::Kind::finished});
}

// A stopped walk says nothing: the window is closing.
void report_end(const std::optional<std::string>& stop_reason, const WalkSummary& walk,
                const Batch& batch, RunState& state, Display& display) noexcept {
  try {
    if (stop_reason) {
      display.batch_ended({walk.encoded, walk.in_range, false, *stop_reason});
      return show_status(display, stopped_text(*stop_reason));
    }
    if (walk.stopped) return;
    const bool closing = state.encode_enabled && state.auto_mode && batch.load_complete;
    display.batch_ended({walk.encoded, walk.in_range, closing, {}});
    if (closing) display.close_program();
    show_end(walk, batch, state, display);
  } catch (...) {
    // Nothing is left to tell it to; the run is over either way.
  }
}

// The thread function: lets no error escape, and touches nothing of the run
// once `active` is clear.
void worker_main(const std::shared_ptr<Batch>& batch, RunState& state, Display& display) noexcept {
  std::optional<std::string> stop_reason;
  WalkSummary walk;
  try {
    platform::name_current_thread("menc");
    platform::set_current_thread_idle();
    walk = mencode(*batch, state, display).walk();
  } catch (const std::exception& error) {
    stop_reason = error.what();
  } catch (...) {
    stop_reason = "unknown error";
  }
  if (stop_reason) batch->trim.put_back_now();
  batch->pass_log_lock.reset();  // before `running`, so that the next start can take it
  state.running = false;
  report_end(stop_reason, walk, *batch, state, display);
  batch->active = false;
}

bool names_file(Display& display, Field field, const char* complaint) {
  if (platform::file_exists(display.text(field))) return true;
  display.show_message(complaint, "Error");
  return false;
}

// An option the encoder has no word for would be dropped from every item:
// the batch does not start.
bool encoder_takes_options(Display& display) {
  const auto problem = encoder_texts_problem(
      {display.text(Field::e_menc), display.text(Field::filter), display.text(Field::libav)});
  if (!problem) return true;
  display.show_message(*problem, "Error");
  return false;
}

// Locks the pass log that the encoders of a batch in this folder write.
// False, after the box, when another program holds it or the folder cannot
// hold it: every pass would fail there.
bool lock_pass_log(Display& display, std::optional<platform::FileLock>& lock) {
  platform::Status error;
  lock = platform::FileLock::try_lock(files::shared_pass_log, &error);
  if (lock) return true;
  if (error.code() != 0) {
    display.show_message(pass_log_folder_text(error.reason()), "Error");
    return false;
  }
  std::error_code ignored;
  const std::string folder = std::filesystem::current_path(ignored).string();
  display.show_message("Another KOBL batch is running in " + folder +
                           ". Wait until it has finished, or start KOBL in another folder.",
                       "Error");
  return false;
}

bool wait_for(const std::function<bool()>& condition, int grace_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(grace_ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace

// Every thread started, the latest last. An older one is at most making its
// last display call.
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

  void join_all() {
    for (auto& t : threads) t.thread.join();
    threads.clear();
  }
};

EncodingRun::EncodingRun(RunState& state) : state_(state), worker_(std::make_unique<Worker>()) {}

EncodingRun::~EncodingRun() {
  try {
    static_cast<void>(stop_workers());
    worker_->join_all();
  } catch (...) {
  }
}

bool EncodingRun::start_run(const JobTable& jobs, Display& display) {
  const bool menc_ok = names_file(display, Field::e_menc, bad_menc_text);
  const bool ecl_ok = names_file(display, Field::e_ecl, bad_ecl_text);
  if (!menc_ok || !ecl_ok || state_.running || !encoder_takes_options(display)) return false;
  std::optional<platform::FileLock> lock;
  if (!lock_pass_log(display, lock)) return false;
  state_.running = true;
  try {
    worker_->join_finished();
    worker_->threads.reserve(worker_->threads.size() + 1);
    auto batch = std::make_shared<Batch>(jobs, state_);
    batch->pass_log_lock = std::move(lock);
    std::thread thread(worker_main, batch, std::ref(state_), std::ref(display));
    worker_->threads.push_back({std::move(thread), std::move(batch)});
  } catch (...) {
    state_.running = false;
    throw;
  }
  return true;
}

bool EncodingRun::worker_active() const { return worker_->any_active(); }

// Every batch is asked to stop; only the latest can have an encoder.
bool EncodingRun::stop_workers() {
  if (!worker_->any_active()) return true;
  for (auto& t : worker_->threads) t.batch->encoders.stop_all();
  EncoderRegistry& encoders = worker_->threads.back().batch->encoders;
  if (!wait_for([&] { return !encoders.any_running(); }, state_.stop_grace_ms)) encoders.kill_all();
  return wait_for([&] { return !worker_->any_active(); }, state_.worker_grace_ms);
}

void EncodingRun::finish_program() {
  if (!stop_workers()) {
    // The worker cannot edit the script again: the program ends here.
    worker_->threads.back().batch->trim.put_back_and_end();
  }
  worker_->join_all();
}

}  // namespace kobl
