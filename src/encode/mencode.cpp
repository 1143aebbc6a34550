#include "encode/mencode.h"

#include <algorithm>
#include <utility>

#include "encode/avs_trim.h"
#include "encode/build_command.h"
#include "encode/widened_record.h"
#include "platform/platform.h"

namespace kobl {

namespace {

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
