#pragma once
// The worker's walk over one batch, and the batch it walks.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "app/display.h"
#include "app/encoding_run.h"
#include "encode/item_run.h"
#include "jobs/ecl_loader.h"
#include "platform/platform.h"

namespace kobl {

// One accepted start request. The worker walks its own copy of the table, so
// that a load during the run only changes the next run.
struct Batch {
  Batch(const JobTable& table, const RunState& state)
      : jobs(table),
        range_first(state.range_first),
        range_last(state.range_last),
        record_path(state.widened_record),
        load_complete(state.load_complete) {}
  const JobTable jobs;
  const std::int32_t range_first;
  const std::int32_t range_last;
  const std::string record_path;
  const bool load_complete;        // a cut-short load never closes the program by itself
  std::atomic<bool> active{true};  // cleared as the thread's very last step
  WidenedTrim trim;                // the script widened now, for a put-back on closing
  EncoderRegistry encoders;        // the running encoder, for a stop on closing
  std::optional<platform::FileLock> pass_log_lock;  // held by the worker until its end
};

// What a walk did with the items of its range.
struct WalkSummary {
  int in_range = 0;
  int encoded = 0;       // both passes ran and the output passed its check
  bool stopped = false;  // ended early by a stop request
};

// The walk, on the worker thread: for every item in the range the frame
// field, the trim widened, both passes, the trim put back, the output check.
// A stop request ends it after the current pass, without the output's check:
// an output that its passes did not finish is removed.
class mencode {
 public:
  mencode(Batch& batch, RunState& state, Display& display);
  WalkSummary walk();

 private:
  bool encode_item(int index);  // true when the item was encoded
  bool show_outcome(int index, const ItemOutcome& outcome);
  bool report_no_source(int index);
  bool report_not_run(int index, const std::string& reason);

  Batch& batch_;
  RunState& state_;
  Display& display_;
};

}  // namespace kobl
