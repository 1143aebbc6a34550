#include "batch/runner.h"

#include <system_error>

#include "batch/encode_adapter.h"
#include "batch/exit_code.h"
#include "encode/avs_trim.h"
#include "encode/done_record.h"
#include "encode/file_names.h"
#include "encode/leftovers.h"
#include "encode/run_lock.h"

namespace kobl::batch {

namespace {

// How often the view is refreshed when no encoder reports anything.
constexpr std::chrono::milliseconds idle_tick{250};

std::string script_of(const eclitem& item) {
  return is_avisynth_script(item.name) ? item.name : std::string();
}

// The check of --resume: an output that a run of ours recorded as finished
// and that has not changed since, and still passes the window's check.
bool output_passes(const eclitem& item) {
  return vouched_done(".", item.vid_file) && !output_problem(item).has_value();
}

std::string stop_note(int signal) {
  if (signal == platform::broken_pipe_signal)
    return "Standard output was closed. Stopping: the running encoders are asked to end.";
  if (signal == platform::hangup_signal)
    return "The terminal was closed. Stopping: the running encoders are asked to end.";
  return "Stopping: the running encoders are asked to end (Ctrl+C again to kill them).";
}

template <class... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

}  // namespace

Runner::Runner(const JobTable& table, BatchPlan plan, Reporter& reporter)
    : table_(table),
      plan_(std::move(plan)),
      reporter_(reporter),
      start_(Clock::now()),
      model_(start_) {
  // Chunks of all items share the --jobs workers, and whole items with them.
  if (plan_.config.chunks) workers_.emplace(plan_.jobs);
}

Runner::~Runner() {
  registry_->kill_all();
  for (auto& [number, thread] : threads_)
    if (thread.joinable()) thread.join();
}

// What the progress counts of an item: both passes of its frames, or, for a
// --stage, the one pass of its chunk; a join encodes nothing of its own.
std::pair<std::int64_t, int> Runner::work_of(const eclitem& entry, std::int64_t frames) const {
  const auto& stage = plan_.config.stage;
  if (!stage) return {frames, 2};
  const auto ranges = chunk_ranges(entry, plan_.config);
  const auto chunk = static_cast<std::size_t>(stage->chunk);
  if (stage->step == ChunkStage::Step::join || chunk < 1 || chunk > ranges.size())
    return {frames, 0};
  return {ranges[chunk - 1].count, 1};
}

// With --resume an item whose output already passes the check is skipped.
std::vector<ScheduledItem> Runner::prepare() {
  std::vector<ScheduledItem> to_run;
  for (const int number : plan_.items) {
    const eclitem& entry = item(number);
    ItemResult& result = results_[number];
    result.info = {number, entry.name, entry.vid_file,
                   static_cast<std::int64_t>(entry.encode_last) + entry.bframes};
    clear_leftovers(number);
    if (plan_.resume && output_passes(entry)) {
      result.outcome = Outcome::skipped;
      continue;
    }
    const auto [frames, passes] = work_of(entry, result.info.frames);
    model_.add_item(number, frames, passes);
    to_run.push_back({number, script_of(entry), entry.vid_file});
  }
  return to_run;
}

// What runs of an item that ended without finishing left goes, unless a run
// of the item lives (it holds the item's lock). A stage keeps it: the
// stages after it need what the one before left.
void Runner::clear_leftovers(int number) {
  if (plan_.config.stage) return;
  const std::string lock_path = files::item_pass_log(number);
  const bool left = platform::file_exists(lock_path);
  auto lock = lock_run(lock_path, LockUse::sole, "this item");
  auto* held = std::get_if<platform::FileLock>(&lock);
  if (held == nullptr) return;
  held->remove(lock_path);
  if (left) leftovers_.push_back(lock_path);
  for (const auto& path : remove_item_leftovers(item(number), number)) leftovers_.push_back(path);
}

int Runner::run() {
  for (const auto& path : remove_dead_temporaries(files::done_records)) leftovers_.push_back(path);
  auto to_run = prepare();
  for (const auto& path : leftovers_)
    reporter_.note("removed " + path + ", left by a run that ended before it finished");
  reporter_.batch_started(static_cast<int>(plan_.items.size()), plan_.jobs);
  for (const auto& [number, result] : results_)
    if (result.outcome == Outcome::skipped) reporter_.item_ended(result);
  scheduler_.emplace(std::move(to_run), plan_.jobs);
  while (true) {
    start_ready();
    if (scheduler_->done()) break;
    auto taken = events_->take(idle_tick);
    const TimePoint now = Clock::now();
    for (auto& event : taken) handle(event, now);
    check_stop_deadline(now);
    reporter_.progress(snapshot(now), now);
  }
  Summary summary;
  for (auto& [number, result] : results_) summary.items.push_back(result);
  summary.wall = model_.elapsed(Clock::now());
  summary.exit_code =
      batch_exit_code(summary.items, interrupts_ > 0, start_failed_, encoder_started_);
  // A closed terminal and a reader that went away end the run as Ctrl+C
  // does, with the shell's code of their signal.
  if (interrupts_ > 0 &&
      (stop_signal_ == platform::hangup_signal || stop_signal_ == platform::broken_pipe_signal))
    summary.exit_code = 128 + stop_signal_;
  if (!plan_.incomplete_load.empty()) {
    reporter_.note(plan_.incomplete_load + " The items after that point were not encoded.");
    if (summary.exit_code == exit_all_ok) summary.exit_code = exit_some_failed;
  }
  reporter_.batch_ended(summary);
  return summary.exit_code;
}

void Runner::start_ready() {
  while (const auto next = scheduler_->next()) {
    const int number = next->number;
    reporter_.item_started(results_[number].info);
    try {
      threads_.emplace(number, std::thread([this, number] {
                         ItemJob(item(number), number, plan_.config, *registry_, *events_,
                                 workers_ ? &*workers_ : nullptr, number)
                             .run();
                       }));
    } catch (const std::system_error& error) {
      fail_unstarted(number, error.what());
    }
  }
}

// An item whose thread cannot be made fails with the reason; the batch
// goes on, as its threads may come free.
void Runner::fail_unstarted(int number, const std::string& why) {
  ItemFinished finished;
  finished.result = results_[number];
  finished.result.outcome = Outcome::failed;
  finished.result.reason = "no thread could be started for the item (" + why + ")";
  threads_.emplace(number, std::thread());
  on_item_finished(finished);
}

void Runner::handle(Event& event, TimePoint now) {
  std::visit(Overloaded{
                 [&](PassStarted& started) { on_pass_started(started, now); },
                 [&](FrameReached& frame) {
                   if (frame.chunk > 0)
                     model_.chunk_frame_reached(frame.item, frame.chunk, frame.frame, now);
                   else
                     model_.frame_reached(frame.item, frame.frame, now);
                 },
                 [&](PassEnded& ended) { on_pass_ended(ended); },
                 [&](ItemFinished& finished) { on_item_finished(finished); },
                 [&](Interrupted& interrupt) { on_interrupt(interrupt.signal, now); },
                 [&](Note& note) { reporter_.note(note.text); },
             },
             event);
}

void Runner::on_pass_started(const PassStarted& started, TimePoint now) {
  if (started.chunk > 0)
    model_.chunk_pass_started(started.item, started.pass, started.chunk, started.chunk_frames, now);
  else
    model_.pass_started(started.item, started.pass, now);
  reporter_.pass_started(started.item, started.pass, started.chunk, started.command_line);
}

void Runner::on_pass_ended(const PassEnded& ended) {
  if (ended.chunk == 0)
    model_.pass_ended(ended.item, ended.problem.empty());
  else if (ended.problem.empty())
    model_.chunk_pass_ended(ended.item, ended.chunk);
  reporter_.pass_ended(ended.item, ended.pass, ended.chunk, ended.problem);
}

void Runner::on_item_finished(ItemFinished& finished) {
  const int number = finished.result.info.number;
  if (threads_.at(number).joinable()) threads_.at(number).join();
  threads_.erase(number);
  scheduler_->finished(number);
  // A stopped item's output was removed: none of its work is done.
  model_.item_ended(number, finished.result.outcome != Outcome::interrupted);
  encoder_started_ = encoder_started_ || finished.encoder_started;
  results_[number] = finished.result;
  reporter_.item_ended(finished.result);
  if (finished.start_failed && !start_failed_) {
    start_failed_ = true;
    scheduler_->stop_starting();
    reporter_.note(
        "The encoder could not be started; every further item would fail alike, so "
        "the batch stops.");
  } else if (finished.result.outcome == Outcome::failed && plan_.stop_on_error &&
             !scheduler_->done()) {
    scheduler_->stop_starting();
    reporter_.note("--stop-on-error: no further item is started.");
  }
}

// The first Ctrl+C asks every encoder to end; the second, or the end of
// the grace time, kills them.
void Runner::on_interrupt(int signal, TimePoint now) {
  // Every write to a closed output raises one more: only the first stops.
  if (signal == platform::broken_pipe_signal && interrupts_ > 0) return;
  if (++interrupts_ == 1) {
    stop_signal_ = signal;
    scheduler_->stop_starting();
    registry_->stop_all();
    kill_at_ = now + stop_grace;
    reporter_.note(stop_note(signal));
  } else {
    kill_at_ = now;
  }
  check_stop_deadline(now);
}

void Runner::check_stop_deadline(TimePoint now) {
  if (!kill_at_ || now < *kill_at_) return;
  registry_->kill_all();
  kill_at_.reset();
}

BatchProgress Runner::snapshot(TimePoint now) const {
  BatchProgress progress;
  progress.running = model_.running();
  progress.items_ended = model_.items_ended();
  progress.items_total = model_.items_total();
  progress.percent = model_.batch_percent();
  progress.elapsed = model_.elapsed(now);
  progress.eta = model_.eta(now);
  return progress;
}

}  // namespace kobl::batch
