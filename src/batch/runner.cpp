#include "batch/runner.h"

#include <system_error>

#include "batch/encode_adapter.h"
#include "batch/exit_code.h"
#include "batch/human_text.h"
#include "encode/avs_trim.h"
#include "encode/done_record.h"
#include "encode/file_names.h"
#include "encode/leftovers.h"
#include "encode/output_check.h"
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
    for (const auto& path : remove_item_files(number)) leftovers_.push_back(path);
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
// stages after it need what the one before left. Each file removed.
std::vector<std::string> Runner::remove_item_files(int number) {
  if (plan_.config.stage) return {};
  const std::string lock_path = files::item_pass_log(number);
  const bool left = platform::file_exists(lock_path);
  auto lock = lock_run(lock_path, LockUse::sole, "this item");
  auto* held = std::get_if<platform::FileLock>(&lock);
  if (held == nullptr) return {};
  held->remove(lock_path);
  std::vector<std::string> removed = remove_item_leftovers(item(number), number);
  if (left) removed.insert(removed.begin(), lock_path);
  return removed;
}

int Runner::run() {
  for (const auto& path : remove_dead_temporaries(files::done_records)) leftovers_.push_back(path);
  auto to_run = prepare();
  for (const auto& path : leftovers_)
    reporter_.note("removed " + path + ", left by a run that ended before it finished");
  reporter_.batch_started(static_cast<int>(plan_.items.size()), plan_.jobs);
  for (const auto& [number, result] : results_)
    if (result.outcome == Outcome::skipped) reporter_.item_ended(result);
  if (plan_.fit)
    run_fitted(to_run);
  else
    run_schedule(std::move(to_run));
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
  // Nothing is called a fit that is not.
  if (over_size_ && summary.exit_code == exit_all_ok) summary.exit_code = exit_some_failed;
  reporter_.batch_ended(summary);
  return summary.exit_code;
}

void Runner::run_schedule(std::vector<ScheduledItem> items) {
  scheduler_.emplace(std::move(items), plan_.jobs);
  while (true) {
    start_ready();
    if (scheduler_->done()) break;
    auto taken = events_->take(idle_tick);
    const TimePoint now = Clock::now();
    for (auto& event : taken) handle(event, now);
    check_stop_deadline(now);
    reporter_.progress(snapshot(now), now);
  }
}

// --fit: pass 1 of every item first, then the plan from what each found,
// pass 2 of each at its share, and the total checked against the size.
// Items too short for two passes (the placeholder rule) run whole at their
// own rate: their few frames weigh nothing.
void Runner::run_fitted(const std::vector<ScheduledItem>& items) {
  for (const auto& scheduled : items)
    if (!is_placeholder_item(item(scheduled.number))) passes_[scheduled.number] = ItemPasses::first;
  run_schedule(items);
  std::vector<ScheduledItem> second;
  for (const auto& scheduled : items)
    if (pass_one_.contains(scheduled.number)) second.push_back(scheduled);
  const auto plan = stopped_starting_ ? std::nullopt : plan_fit_of(second);
  if (!plan) {
    for (const auto& scheduled : second)
      drop_pass_one(scheduled.number, stopped_starting_ ? "" : "not encoded: --fit is too small");
    return;
  }
  reporter_.fit_plan(*plan);
  for (const auto& share : plan->items) {
    eclitem fitted = table_.items[share.number - 1];
    fitted.brate_avg = static_cast<std::int32_t>(share.rate);
    fitted_.insert_or_assign(share.number, std::move(fitted));
    passes_[share.number] = ItemPasses::second;
  }
  run_schedule(second);
  for (const auto& scheduled : second)
    if (results_[scheduled.number].outcome == Outcome::not_run) drop_pass_one(scheduled.number, "");
  passes_.clear();
  if (!stopped_starting_) check_fit(*plan);
}

// Empty, with the reason told, when the size cannot hold the items.
std::optional<FitPlan> Runner::plan_fit_of(const std::vector<ScheduledItem>& items) {
  std::vector<FitItem> fit_items;
  for (const auto& scheduled : items) {
    const eclitem& entry = item(scheduled.number);
    const PassOneFindings& found = pass_one_.at(scheduled.number);
    fit_items.push_back({scheduled.number, found.frames, found.frame_rate, found.complexity,
                         entry.brate_avg, entry.brate_max, found.most_bits});
  }
  auto planned = plan_fit(fit_items, *plan_.fit, outputs_bytes(true));
  if (auto* plan = std::get_if<FitPlan>(&planned)) return std::move(*plan);
  const auto& refused = std::get<FitRefused>(planned);
  reporter_.note("--fit " + std::to_string(*plan_.fit) + " is too small for these items at " +
                 std::to_string(lowest_useful_rate) +
                 " kbit/s, the least that is fit to watch: it takes at least " +
                 bytes_text(refused.smallest_size) + ". No pass 2 was run.");
  return std::nullopt;
}

// The outputs of this batch's items that are finished: those a run before
// finished (--resume), or every one.
std::uint64_t Runner::outputs_bytes(bool finished_before) const {
  std::uint64_t total = 0;
  for (const auto& [number, result] : results_) {
    const bool counted = finished_before ? result.outcome == Outcome::skipped
                                         : result.outcome == Outcome::skipped ||
                                               result.outcome == Outcome::ok ||
                                               result.outcome == Outcome::placeholder;
    if (counted) total += platform::file_size(item(number).vid_file).value_or(0);
  }
  return total;
}

// An item whose pass 1 ended well but whose pass 2 will not run: its
// pass logs go, and it ends with `why` as failed, else stopped (Ctrl+C) or
// not run (a stop on an error).
void Runner::drop_pass_one(int number, const std::string& why) {
  static_cast<void>(remove_item_files(number));
  ItemResult& result = results_[number];
  if (!why.empty())
    result.outcome = Outcome::failed, result.reason = why;
  else if (interrupts_ > 0)
    result.outcome = Outcome::interrupted, result.reason = "interrupted";
  else
    result.outcome = Outcome::not_run;
  model_.item_ended(number, false);
  reporter_.item_ended(result);
}

// Over the size, the item that landed furthest above its prediction is
// encoded again, both passes, at a rate lowered by the excess; once.
void Runner::check_fit(const FitPlan& plan) {
  std::uint64_t total = outputs_bytes(false);
  const auto told = [&](const std::string& what) {
    reporter_.note("--fit: the outputs " + what + " " + bytes_text(total) + " of " +
                   bytes_text(plan.size) + ".");
  };
  if (total <= plan.size) return told("take");
  const FitShare* furthest = nullptr;
  std::uint64_t its_bytes = 0;
  double most_over = 0;
  for (const auto& share : plan.items) {
    if (results_[share.number].outcome != Outcome::ok) continue;
    const std::uint64_t bytes = platform::file_size(item(share.number).vid_file).value_or(0);
    const double over = static_cast<double>(bytes) - static_cast<double>(share.predicted_bytes);
    if (furthest == nullptr || over > most_over)
      furthest = &share, its_bytes = bytes, most_over = over;
  }
  const std::uint64_t excess = total - plan.size;
  if (furthest == nullptr || its_bytes <= excess) {
    over_size_ = true;
    return told("take " + std::to_string(excess) + " bytes too many:");
  }
  const int number = furthest->number;
  const std::int64_t rate =
      std::max(lowest_useful_rate, rate_for_bytes(furthest->rate, its_bytes, its_bytes - excess));
  reporter_.note("--fit: the outputs take " + std::to_string(excess) +
                 " bytes more than the size; item " + std::to_string(number) +
                 ", furthest above its prediction, is encoded again at " + std::to_string(rate) +
                 " kbit/s.");
  fitted_.at(number).brate_avg = static_cast<std::int32_t>(rate);
  model_.add_item(number, results_[number].info.frames, 2);
  run_schedule({{number, script_of(item(number)), item(number).vid_file}});
  if (interrupts_ > 0) return;
  total = outputs_bytes(false);
  if (total <= plan.size) return told("now take");
  over_size_ = true;
  told("still take " + std::to_string(total - plan.size) + " bytes too many:");
}

void Runner::start_ready() {
  while (const auto next = scheduler_->next()) {
    const int number = next->number;
    if (told_started_.insert(number).second) reporter_.item_started(results_[number].info);
    try {
      threads_.emplace(number, std::thread([this, number] {
                         ItemJob(item(number), number, plan_.config, *registry_, *events_,
                                 workers_ ? &*workers_ : nullptr, number, passes_of(number))
                             .run();
                       }));
    } catch (const std::system_error& error) {
      fail_unstarted(number, error.what());
    }
  }
}

// An item whose thread cannot be made fails with the reason; the batch
// goes on, as its threads may come free.
void Runner::stop_starting() {
  stopped_starting_ = true;
  scheduler_->stop_starting();
}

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
  encoder_started_ = encoder_started_ || finished.encoder_started;
  // Pass 1 alone that ended well: the item goes on in pass 2.
  if (passes_of(number) == ItemPasses::first && finished.pass_one &&
      finished.result.outcome == Outcome::ok) {
    pass_one_[number] = *finished.pass_one;
    return;
  }
  // A stopped item's output was removed: none of its work is done.
  model_.item_ended(number, finished.result.outcome != Outcome::interrupted);
  results_[number] = finished.result;
  reporter_.item_ended(finished.result);
  if (finished.start_failed && !start_failed_) {
    start_failed_ = true;
    stop_starting();
    reporter_.note(
        "The encoder could not be started; every further item would fail alike, so "
        "the batch stops.");
  } else if (finished.result.outcome == Outcome::failed && plan_.stop_on_error &&
             !scheduler_->done()) {
    stop_starting();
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
    stop_starting();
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
