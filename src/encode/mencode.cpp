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

// Removes the record of the widened script as it leaves scope, whether the
// restore before it threw or not: either way there is nothing to put back.
struct RecordRemoval {
  const std::string& path;
  ~RecordRemoval() { remove_widened_record(path); }
};

// The end of each pass that ran, for the output check.
PassEnds ends_of(const std::array<std::optional<EncoderOutcome>, 2>& passes) {
  PassEnds ends;
  for (std::size_t k = 0; k < passes.size(); ++k)
    if (passes[k] && passes[k]->started) ends[k] = passes[k]->end;
  return ends;
}

}  // namespace

void put_back_widened(Batch& batch) noexcept {
  const eclitem* item = std::exchange(batch.widened, nullptr);
  if (item == nullptr) return;
  const RecordRemoval removal{batch.record_path};
  try {
    restore_avs_trim(*item);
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

// The record goes first, so that a kill at any moment finds it.
void mencode::widen(const eclitem& item) {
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
void mencode::restore(const eclitem& item) {
  std::lock_guard lock(batch_.trim_mutex);
  if (std::exchange(batch_.widened, nullptr) == nullptr) return;
  const RecordRemoval removal{batch_.record_path};
  restore_avs_trim(item);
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
