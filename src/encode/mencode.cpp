#include "encode/mencode.h"

#include <algorithm>
#include <utility>

#include "encode/avs_trim.h"
#include "encode/build_command.h"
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

std::string failure_text(const eclitem& item, const platform::ProcessEnd& end) {
  const std::string head = "Encoding of " + item.vid_file + " failed: mencoder ";
  if (end.exited) return head + "ended with exit code " + std::to_string(end.code) + ".";
  return head + "was stopped by signal " + std::to_string(end.signal) + ".";
}

// A failed pass or an empty file is no output either, except for the short
// items that only ever get a placeholder.
std::optional<std::string> output_problem(
    const eclitem& item, const std::array<std::optional<EncoderOutcome>, 2>& passes) {
  const std::string unable = "Unable to create " + item.vid_file + ". That's not good at all.";
  if (!platform::file_exists(item.vid_file)) return unable;
  if (item.encode_last < 10) return std::nullopt;
  for (const auto& pass : passes)
    if (pass && pass->started && !pass->succeeded()) return failure_text(item, pass->end);
  if (platform::file_size(item.vid_file) == std::uint64_t{0}) return unable;
  return std::nullopt;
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

void mencode::walk() {
  const JobTable& jobs = batch_.jobs;
  if (jobs.item_count <= 0) return;
  const std::int64_t last = std::min<std::int64_t>(jobs.last_item, max_items - 1);
  for (std::int64_t i = 0; i <= last; ++i)
    if (batch_.range_first - std::int64_t{1} <= i && i <= batch_.range_last - std::int64_t{1})
      encode_item(static_cast<int>(i));
}

void mencode::encode_item(int index) {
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
// pass reaches it.
std::optional<EncoderOutcome> mencode::run_pass(const eclitem& item, int index, int pass) {
  const EncoderTexts texts{display_.text(Field::e_menc), display_.text(Field::filter),
                           display_.text(Field::libav)};
  const std::string line = build_command(item, pass, texts);
  display_.set_status(" info >> encoding file " + std::to_string(index + 1) + " of " +
                      std::to_string(std::int64_t{batch_.jobs.last_item} + 1) + " - Pass" +
                      std::to_string(pass));
  if (!state_.encode_enabled) return std::nullopt;
  return run_encoder(line, display_, state_.encode_enabled);
}

void mencode::check_output(const eclitem& item, const Passes& passes) {
  if (item.encode_last < 10 && !platform::file_exists(item.vid_file))
    static_cast<void>(platform::create_empty_file(item.vid_file));  // step (k) reports it
  if (!state_.encode_enabled) return;
  const auto problem = output_problem(item, passes);
  if (!problem) return;
  display_.show_message(*problem, "warning");
  state_.encode_enabled = false;
}

}  // namespace kobl
