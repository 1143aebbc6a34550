#include "app/mencode.h"

#include <algorithm>
#include <stdexcept>

#include "encode/build_command.h"
#include "encode/file_names.h"

namespace kobl {

namespace {

constexpr const char* start_failed_text =
    "Could not start encoding. Maybe ecl file or settings file is invalid. You could copy the "
    "mencoder command out of the logbox and execute it in your command shell.";

// What the window shows of an item's passes: the status line before each,
// its line in the command log just before the start, a box when the encoder
// cannot be started. After an error no pass runs.
class WindowPasses : public ItemObserver {
 public:
  WindowPasses(Display& display, RunState& state, int index, std::int64_t items)
      : display_(display), state_(state), index_(index), items_(items) {}

  // The line is built only now, so that an edit made during the previous
  // pass reaches it; the encoder path is read once for the line and the start.
  EncoderTexts encoder_texts() override {
    return {display_.text(Field::e_menc), display_.text(Field::filter),
            display_.text(Field::libav)};
  }

  bool pass_starting(const PassStart& start) override {
    display_.set_status(" info >> encoding file " + std::to_string(index_ + 1) + " of " +
                            std::to_string(items_) + " - Pass" + std::to_string(start.pass),
                        StatusProgress{.item = index_ + 1, .items = items_, .pass = start.pass});
    if (!state_.encode_enabled) return false;
    // Logged before the start, so that the user can copy a line that failed.
    display_.append_log(start.shown);
    return true;
  }

  void start_failed(const CommandLine& line, const platform::Status&) override {
    display_.show_message(start_failed_text, line.arguments.at(0));
    state_.encode_enabled = false;
  }

 private:
  Display& display_;
  RunState& state_;
  const int index_;
  const std::int64_t items_;
};

}  // namespace

mencode::mencode(Batch& batch, RunState& state, Display& display)
    : batch_(batch), state_(state), display_(display) {}

WalkSummary mencode::walk() {
  WalkSummary summary;
  const JobTable& jobs = batch_.jobs;
  const std::int64_t last = std::min<std::int64_t>(jobs.last_item, max_items - 1);
  for (std::int64_t i = 0; jobs.item_count > 0 && i <= last; ++i) {
    if (batch_.range_first - std::int64_t{1} > i || i > batch_.range_last - std::int64_t{1})
      continue;
    if (batch_.encoders.stopping()) break;
    ++summary.in_range;
    if (encode_item(static_cast<int>(i))) ++summary.encoded;
  }
  summary.stopped = batch_.encoders.stopping();
  return summary;
}

bool mencode::encode_item(int index) {
  const eclitem& item = batch_.jobs.items[index];
  display_.set_frames(" " + std::to_string(item.encode_last));
  WindowPasses passes(display_, state_, index, std::int64_t{batch_.jobs.last_item} + 1);
  ItemSetup setup;
  setup.id = index + 1;
  setup.pass_log = files::shared_pass_log;
  setup.note_path = batch_.record_path;
  return show_outcome(index, ItemRun(item, setup, batch_.encoders, batch_.trim, passes).run());
}

// A script that cannot be widened or put back stops the walk: the disk that
// refused it would refuse the encoder too. A widened script that stays so
// gets a box that says how to mend it.
bool mencode::show_outcome(int index, const ItemOutcome& outcome) {
  switch (outcome.end) {
    case ItemEnd::encoded: return true;
    case ItemEnd::no_source: return report_no_source(index);
    case ItemEnd::pass_failed: return report_not_run(index, outcome.reason);
    case ItemEnd::not_widened: throw std::runtime_error(outcome.detail);
    case ItemEnd::not_put_back:
      if (outcome.left_widened) display_.show_message(outcome.reason, "warning");
      throw std::runtime_error(outcome.detail);
    case ItemEnd::output_bad:
      if (!state_.encode_enabled) return false;
      display_.show_message(outcome.reason, "warning");
      state_.encode_enabled = false;
      return false;
    default: return false;
  }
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

// In the window a pass fails this way only before any encoder ran: ffmpeg
// has no words for one of the item's values, or the item could not be run.
// No output and no output check follow, so without the box the batch would
// end as "finished" and an unattended run would close as if all went well.
bool mencode::report_not_run(int index, const std::string& reason) {
  if (!state_.encode_enabled) return false;
  display_.show_message("Item " + std::to_string(index + 1) + " was not encoded: " + reason,
                        "warning");
  state_.encode_enabled = false;
  return false;
}

}  // namespace kobl
