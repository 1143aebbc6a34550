#include "encode/mencode.h"

#include <algorithm>
#include <utility>

#include "encode/avs_trim.h"
#include "encode/build_command.h"
#include "encode/output_check.h"
#include "encode/widened_record.h"
#include "platform/platform.h"

namespace kobl {

namespace {

// The end of each pass that ran, for the output check.
PassEnds ends_of(const std::array<std::optional<EncoderOutcome>, 2>& passes) {
  PassEnds ends;
  for (std::size_t k = 0; k < passes.size(); ++k)
    if (passes[k] && passes[k]->started) ends[k] = passes[k]->end;
  return ends;
}

// Caller holds trim_mutex. The note goes unless the write failed; an end
// frame that is no number any more (edited since) is thrown.
platform::Status put_back(Batch& batch, const eclitem& item) {
  try {
    platform::Status status = restore_avs_trim(item, batch.widening.original_text);
    if (status) remove_widened_record(batch.record_path);
    return status;
  } catch (...) {
    remove_widened_record(batch.record_path);
    throw;
  }
}

}  // namespace

void put_back_widened(Batch& batch) noexcept {
  const eclitem* item = std::exchange(batch.widened, nullptr);
  if (item == nullptr) return;
  try {
    static_cast<void>(put_back(batch, *item));
  } catch (...) {
  }
}

mencode::mencode(Batch& batch, RunState& state, Display& display)
    : batch_(batch), state_(state), display_(display) {}

WalkSummary mencode::walk() {
  WalkSummary summary;
  const JobTable& jobs = batch_.jobs;
  const std::int64_t last = std::min<std::int64_t>(jobs.last_item, max_items - 1);
  for (std::int64_t i = 0; jobs.item_count > 0 && i <= last; ++i) {
    if (batch_.range_first - std::int64_t{1} > i || i > batch_.range_last - std::int64_t{1})
      continue;
    if (batch_.encoder.stop_requested()) break;
    ++summary.in_range;
    if (encode_item(static_cast<int>(i))) ++summary.encoded;
  }
  summary.stopped = batch_.encoder.stop_requested();
  return summary;
}

bool mencode::encode_item(int index) {
  const eclitem& item = batch_.jobs.items[index];
  display_.set_frames(" " + std::to_string(item.encode_last));
  if (item.name.empty()) return report_no_source(index);
  widen(item);
  Passes passes;
  passes[0] = run_pass(item, index, 1);
  if (!batch_.encoder.stop_requested()) passes[1] = run_pass(item, index, 2);
  restore(item);
  if (!batch_.encoder.stop_requested()) return check_output(item, passes);
  discard_interrupted(item, passes);
  return false;
}

// The note is written just before the script changes, so that a kill at any
// moment finds it.
void mencode::widen(const eclitem& item) {
  std::lock_guard lock(batch_.trim_mutex);
  bool recorded = false;
  const auto record = [&](const TrimWidening& change) {
    recorded = record_widening(batch_.record_path, item, change);
  };
  try {
    if (const auto change = fix_avs_trim(item, record)) {
      batch_.widened = &item;
      batch_.widening = *change;
    }
  } catch (...) {
    if (recorded) remove_widened_record(batch_.record_path);
    throw;
  }
}

// Only a script that the fix changed is put back. One that cannot be
// written stays widened with its note; the user is told how to mend it, and
// the walk stops, as the disk that refused it would refuse the encoder too.
void mencode::restore(const eclitem& item) {
  std::unique_lock lock(batch_.trim_mutex);
  if (std::exchange(batch_.widened, nullptr) == nullptr) return;
  const platform::Status status = put_back(batch_, item);
  const TrimWidening widening = batch_.widening;
  lock.unlock();  // the box waits for the main thread, which may need the lock to close
  if (status) return;
  display_.show_message(put_back_failure_text(item.name, widening, status.reason()), "warning");
  throw script_write_error("could not put back the trim of " + item.name + ": " + status.reason());
}

// The line is built only now, so that an edit made during the previous
// pass reaches it; the encoder path is read once for the line and the start.
std::optional<EncoderOutcome> mencode::run_pass(const eclitem& item, int index, int pass) {
  const EncoderTexts texts{display_.text(Field::e_menc), display_.text(Field::filter),
                           display_.text(Field::libav)};
  const CommandLine command = build_command(item, pass, texts, window_pass_log);
  display_.set_status(" info >> encoding file " + std::to_string(index + 1) + " of " +
                      std::to_string(std::int64_t{batch_.jobs.last_item} + 1) + " - Pass" +
                      std::to_string(pass));
  if (!state_.encode_enabled) return std::nullopt;
  return run_encoder(command, display_, state_.encode_enabled, batch_.encoder);
}

bool mencode::check_output(const eclitem& item, const Passes& passes) {
  make_placeholder(item);
  if (!state_.encode_enabled) return false;
  const auto problem = output_problem(item, ends_of(passes));
  if (!problem) return true;
  display_.show_message(*problem, "warning");
  state_.encode_enabled = false;
  return false;
}

// An empty source would have the encoder fail on "" or, worse, read
// whatever it takes for a file name: the item is not run, and like a
// missing output the box keeps an unattended run from closing itself.
bool mencode::report_no_source(int index) {
  if (!state_.encode_enabled) return false;
  display_.show_message("Item " + std::to_string(index + 1) +
                            " names no source file (its name= is empty), so it was not encoded.",
                        "warning");
  state_.encode_enabled = false;
  return false;
}

// An output that an encoder began and the stop cut short looks finished
// (after pass 1 it is a one-pass encode): it goes.
void mencode::discard_interrupted(const eclitem& item, const Passes& passes) {
  const bool begun = passes[0] && passes[0]->started;
  const bool finished = passes[1] && passes[1]->started && !passes[1]->stopped;
  if (begun && !finished) static_cast<void>(platform::remove_file(item.vid_file));
}

}  // namespace kobl
