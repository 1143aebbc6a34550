#include "encode/item_engine.h"

#include <chrono>
#include <exception>
#include <utility>

#include "encode/done_record.h"
#include "encode/end_text.h"
#include "encode/widened_record.h"

namespace kobl {

namespace {

// How long a failed pass waits for a stop that may have ended it: a Ctrl+C
// typed in a terminal reaches the encoder too, and it may end on it before
// the stop is known here. Its pass must not count as a failure.
constexpr std::chrono::milliseconds stop_race_window{300};

PassEnds ends_of(const std::array<std::optional<EncoderOutcome>, 2>& passes) {
  PassEnds ends;
  for (std::size_t k = 0; k < passes.size(); ++k)
    if (passes[k] && passes[k]->started) ends[k] = passes[k]->end;
  return ends;
}

}  // namespace

std::string pass_problem(const platform::ProcessEnd& end) {
  if (end.exited && end.code == 0) return {};
  return "mencoder " + end_text(end);
}

// --- WidenedTrim ------------------------------------------------------------

void WidenedTrim::widen(const eclitem& item, const std::string& note_path) {
  std::lock_guard lock(mutex_);
  bool noted = false;
  // A widening that no note records would stay for good after a kill.
  const auto note = [&](const TrimWidening& change) {
    const platform::Status written = record_widening(note_path, item, change);
    if (!written)
      throw script_write_error("could not write the note " + note_path + " (" + written.reason() +
                               "), so the trim of " + item.name +
                               " is not widened. The script is unchanged.");
    noted = !note_path.empty();
  };
  try {
    const auto change = fix_avs_trim(item, note);
    if (change) {
      item_ = &item;
      widening_ = *change;
      note_path_ = noted ? note_path : std::string();
      return;
    }
  } catch (...) {
    if (noted) remove_widened_record(note_path);
    throw;
  }
  if (noted) remove_widened_record(note_path);
}

platform::Status WidenedTrim::put_back() {
  std::lock_guard lock(mutex_);
  return put_back_locked();
}

std::optional<TrimWidening> WidenedTrim::widening() const {
  std::lock_guard lock(mutex_);
  if (item_ == nullptr) return std::nullopt;
  return widening_;
}

void WidenedTrim::put_back_now() noexcept {
  std::lock_guard lock(mutex_);
  try {
    static_cast<void>(put_back_locked());
  } catch (...) {
  }
}

void WidenedTrim::put_back_and_end() noexcept {
  mutex_.lock();
  try {
    static_cast<void>(put_back_locked());
  } catch (...) {
  }
  platform::exit_now(0);
}

// The note goes unless the write failed; an end frame that is no number
// any more (edited since) cannot be put back, so its note goes too.
platform::Status WidenedTrim::put_back_locked() {
  const eclitem* item = std::exchange(item_, nullptr);
  if (item == nullptr) return {};
  platform::Status status;
  try {
    status = restore_avs_trim(*item, widening_.original_text);
  } catch (...) {
    remove_widened_record(note_path_);
    throw;
  }
  if (status) remove_widened_record(note_path_);
  return status;
}

// --- ItemEngine -------------------------------------------------------------

ItemEngine::ItemEngine(const eclitem& item, ItemSetup setup, EncoderRegistry& registry,
                       WidenedTrim& trim, ItemObserver& observer)
    : item_(item),
      setup_(std::move(setup)),
      registry_(registry),
      trim_(trim),
      observer_(observer) {}

std::optional<ItemStartProblem> begin_item(const eclitem& item, const std::string& done_folder,
                                           const std::string& note_path, WidenedTrim& trim,
                                           const std::function<void(const std::string&)>& note) {
  if (item.name.empty())
    return ItemStartProblem{ItemEnd::no_source, "the item names no source (name=)", {}};
  // Until this run has finished it again, the output is not finished.
  if (!done_folder.empty()) forget_done(done_folder, item.vid_file);
  if (const auto left_alone = script_left_alone(item.name)) note(*left_alone);
  try {
    trim.widen(item, note_path);
  } catch (const script_write_error& error) {  // its text names the script already
    return ItemStartProblem{ItemEnd::not_widened, error.what(), error.what()};
  } catch (const std::exception& error) {
    return ItemStartProblem{ItemEnd::not_widened,
                            "the trim of " + item.name + " cannot be widened: " + error.what(),
                            error.what()};
  }
  return std::nullopt;
}

ItemOutcome ItemEngine::run() {
  const auto problem = begin_item(item_, setup_.done_folder, setup_.note_path, trim_,
                                  [this](const std::string& text) { observer_.item_note(text); });
  if (problem) {
    finish(problem->end, problem->reason, problem->detail);
    return outcome_;
  }
  try {
    for (int pass = 1; pass <= 2 && run_pass(pass); ++pass) {
    }
  } catch (...) {
    trim_.put_back_now();
    throw;
  }
  end_passes();
  if (outcome_.ok()) record_finished();
  return outcome_;
}

void ItemEngine::record_finished() {
  if (setup_.done_folder.empty()) return;
  const platform::Status recorded = record_done(setup_.done_folder, item_.vid_file);
  if (!recorded)
    observer_.item_note("The output " + item_.vid_file +
                        " is finished, but that could not be "
                        "recorded (" +
                        recorded.reason() + "): a resumed run will encode it again.");
}

bool ItemEngine::run_pass(int pass) {
  if (registry_.stopping()) return !(interrupted_ = true);
  const CommandLine line = build_command(item_, pass, observer_.encoder_texts(), setup_.pass_log);
  if (!observer_.pass_starting(pass, line)) {
    declined_ = true;
    return true;  // the front end decides for the next pass too
  }
  OutputSink sink;
  if (setup_.read_output) sink = [this](std::string_view chunk) { feed(chunk); };
  EncoderOutcome& result =
      passes_[pass - 1].emplace(run_encoder(line.process(), registry_, setup_.id, sink));
  if (!result.started && result.stopped) return !(interrupted_ = true);
  if (!result.started) {
    observer_.start_failed(line, result.start_error);
    finish(ItemEnd::start_failed, "mencoder could not be started: " + result.start_error.reason());
    return !setup_.stop_at_failed_pass;
  }
  outcome_.encoder_started = true;
  if (const auto status = output_.finish()) observer_.frame_reached(status->frame);
  const std::string problem = pass_problem(result.end);
  observer_.pass_ended(pass, problem);
  if (result.stopped || (!problem.empty() && registry_.stop_comes_within(stop_race_window)))
    return !(interrupted_ = true);
  if (problem.empty() || !setup_.stop_at_failed_pass || is_placeholder_item(item_)) return true;
  finish(ItemEnd::pass_failed, problem);
  return false;
}

void ItemEngine::feed(std::string_view chunk) {
  observer_.encoder_output(chunk);
  if (const auto status = output_.feed(chunk)) observer_.frame_reached(status->frame);
}

// The trim goes back first, whatever happened; an item that a stop cut
// short loses the output its encoder began, which looks finished (after
// pass 1 it is a one-pass encode).
void ItemEngine::end_passes() {
  put_back_trim();
  if (interrupted_) {
    if (outcome_.encoder_started) static_cast<void>(platform::remove_file(item_.vid_file));
    if (outcome_.end != ItemEnd::not_put_back) finish(ItemEnd::interrupted, "interrupted");
    return;
  }
  // The window goes on to the placeholder after a failed start, as it
  // always has; kobl-batch ends the item there.
  if (ended_ && (setup_.stop_at_failed_pass || outcome_.end == ItemEnd::not_put_back)) return;
  make_placeholder_noted();
  if (ended_) return;
  if (declined_) return finish(ItemEnd::declined, "no pass was run");
  if (const auto problem = output_problem(item_, ends_of(passes_)))
    return finish(ItemEnd::output_bad, *problem);
}

// The window's rule for short items, and what it stood in for.
void ItemEngine::make_placeholder_noted() {
  if (!is_placeholder_item(item_)) return;
  const bool had_output = platform::file_exists(item_.vid_file);
  make_placeholder(item_);
  std::vector<std::string> said;
  for (std::size_t k = 0; k < passes_.size(); ++k)
    if (passes_[k] && passes_[k]->started && !passes_[k]->succeeded())
      said.push_back("pass " + std::to_string(k + 1) + " " + end_text(passes_[k]->end));
  if (!had_output && platform::file_exists(item_.vid_file))
    said.emplace_back("an empty placeholder was written");
  for (const auto& part : said)
    outcome_.placeholder += (outcome_.placeholder.empty() ? "" : "; ") + part;
}

void ItemEngine::put_back_trim() {
  const auto widened = trim_.widening();
  try {
    const platform::Status status = trim_.put_back();
    if (status) return;
    outcome_.left_widened = widened;
    finish(ItemEnd::not_put_back, put_back_failure_text(item_.name, *widened, status.reason()),
           "could not put back the trim of " + item_.name + ": " + status.reason());
  } catch (const std::exception& error) {
    finish(ItemEnd::not_put_back,
           "the trim of " + item_.name + " cannot be put back: " + error.what(), error.what());
  }
}

// The first reason is the one that matters; only a script left widened
// overrides it, as it needs the user's hands.
void ItemEngine::finish(ItemEnd end, std::string reason, std::string detail) {
  if (ended_ && end != ItemEnd::not_put_back && end != ItemEnd::interrupted) return;
  ended_ = true;
  outcome_.end = end;
  outcome_.reason = std::move(reason);
  outcome_.detail = std::move(detail);
  outcome_.last_lines = output_.last_lines();
}

}  // namespace kobl
