#include "encode/encoding_run.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "encode/avs_trim.h"
#include "encode/build_command.h"
#include "encode/run_encoder.h"
#include "encode/widened_record.h"
#include "platform/platform.h"

namespace kobl {

namespace {

constexpr const char* bad_menc_text =
    "Mencoder path is not valid! Set your mencoder path and press the encode button again.";
constexpr const char* bad_ecl_text =
    "ECL file does not exist. Load a ECL file and press the encode button again.";

// One accepted start request. The worker walks its own copy of the table, so
// that a load during the run only changes the next run.
struct Batch {
  Batch(const JobTable& table, const RunState& state)
      : jobs(table),
        range_first(state.range_first),
        range_last(state.range_last),
        record_path(state.widened_record) {}
  const JobTable jobs;
  const std::int32_t range_first;
  const std::int32_t range_last;
  const std::string record_path;
  std::atomic<bool> active{true};    // cleared as the thread's very last step
  std::mutex trim_mutex;             // held for every script edit and for `widened`
  const eclitem* widened = nullptr;  // the item whose script is widened now
};

// How each pass of an item ended; empty when it was not run.
using Passes = std::array<std::optional<EncoderOutcome>, 2>;

// Removes the record of the widened script as it leaves scope, whether the
// restore before it threw or not: either way there is nothing to put back.
struct RecordRemoval {
  const std::string& path;
  ~RecordRemoval() { remove_widened_record(path); }
};

// Caller holds trim_mutex. A script that cannot be put back stays as it is.
void put_back_widened(Batch& batch) noexcept {
  const eclitem* item = std::exchange(batch.widened, nullptr);
  if (item == nullptr) return;
  const RecordRemoval removal{batch.record_path};
  try {
    restore_avs_trim(*item);
  } catch (...) {
  }
}

std::string failure_text(const eclitem& item, const platform::ProcessEnd& end) {
  const std::string head = "Encoding of " + item.vid_file + " failed: mencoder ";
  if (end.exited) return head + "ended with exit code " + std::to_string(end.code) + ".";
  return head + "was stopped by signal " + std::to_string(end.signal) + ".";
}

// A failed pass or an empty file is no output either, except for the short
// items that only ever get a placeholder.
std::optional<std::string> output_problem(const eclitem& item, const Passes& passes) {
  const std::string unable = "Unable to create " + item.vid_file + ". That's not good at all.";
  if (!platform::file_exists(item.vid_file)) return unable;
  if (item.encode_last < 10) return std::nullopt;
  for (const auto& pass : passes)
    if (pass && pass->started && !pass->succeeded()) return failure_text(item, pass->end);
  if (platform::file_size(item.vid_file) == std::uint64_t{0}) return unable;
  return std::nullopt;
}

// The walk over one batch, on the worker thread.
class Walker {
 public:
  Walker(Batch& batch, RunState& state, Display& display)
      : batch_(batch), state_(state), display_(display) {}

  void walk() {
    const JobTable& jobs = batch_.jobs;
    if (jobs.item_count <= 0) return;
    const std::int64_t last = std::min<std::int64_t>(jobs.last_item, max_items - 1);
    for (std::int64_t i = 0; i <= last; ++i)
      if (batch_.range_first - std::int64_t{1} <= i && i <= batch_.range_last - std::int64_t{1})
        encode_item(static_cast<int>(i));
  }

 private:
  void encode_item(int index) {
    const eclitem& item = batch_.jobs.items[index];
    display_.set_frames(" " + std::to_string(item.encode_last));
    widen(item);
    Passes passes;
    passes[0] = run_pass(item, index, 1);
    passes[1] = run_pass(item, index, 2);
    restore(item);
    check_output(item, passes);
  }

  // The record goes first, so that a kill at any moment finds it.
  void widen(const eclitem& item) {
    std::lock_guard lock(batch_.trim_mutex);
    const bool recorded = record_widening(batch_.record_path, item);
    bool changed = false;
    try {
      changed = fix_avs_trim(item);
    } catch (...) {
      if (recorded) remove_widened_record(batch_.record_path);
      throw;
    }
    if (changed)
      batch_.widened = &item;
    else if (recorded)
      remove_widened_record(batch_.record_path);
  }

  // Only a script that the fix changed is put back: a restore of one it left
  // alone (its trim line would have grown too long) would lower its end frame.
  void restore(const eclitem& item) {
    std::lock_guard lock(batch_.trim_mutex);
    if (std::exchange(batch_.widened, nullptr) == nullptr) return;
    const RecordRemoval removal{batch_.record_path};
    restore_avs_trim(item);
  }

  // The line is built only now, so that an edit made during the previous
  // pass reaches it.
  std::optional<EncoderOutcome> run_pass(const eclitem& item, int index, int pass) {
    const EncoderTexts texts{display_.text(Field::e_menc), display_.text(Field::filter),
                             display_.text(Field::libav)};
    const std::string line = build_command(item, pass, texts);
    display_.set_status(" info >> encoding file " + std::to_string(index + 1) + " of " +
                        std::to_string(std::int64_t{batch_.jobs.last_item} + 1) + " - Pass" +
                        std::to_string(pass));
    if (!state_.encode_enabled) return std::nullopt;
    return run_encoder(line, display_, state_.encode_enabled);
  }

  void check_output(const eclitem& item, const Passes& passes) {
    if (item.encode_last < 10 && !platform::file_exists(item.vid_file))
      platform::create_empty_file(item.vid_file);
    if (!state_.encode_enabled) return;
    const auto problem = output_problem(item, passes);
    if (!problem) return;
    display_.show_message(*problem, "warning");
    state_.encode_enabled = false;
  }

  Batch& batch_;
  RunState& state_;
  Display& display_;
};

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
    Walker(*batch, state, display).walk();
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
