#pragma once
// From the command line to a batch that can run: the ECL file loaded with
// the window's loader, the settings file read as the window reads it, the
// options laid over both, the encoder found.

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "batch/options.h"
#include "batch/runner.h"
#include "jobs/ecl_loader.h"
#include "platform/platform.h"

namespace kobl::batch {

struct BatchSetup {
  // Held while the batch runs on kobl.log: one KOBL batch at a time in a
  // folder, as the pass logs there are shared; shared among batches that
  // keep to their own pass logs (--own-pass-logs, --items).
  std::optional<platform::FileLock> folder_lock;
  std::unique_ptr<JobTable> table;
  BatchPlan plan;
  std::vector<std::string> notes;  // said before the batch starts
  // The trims put back after a run that was killed: among the notes, and
  // said also when the start then fails, as the scripts were changed.
  std::vector<std::string> put_back;
};

struct SetupFailure {
  std::string problem;  // why nothing can be started (one sentence)
  std::vector<std::string> put_back;
};

// Either the batch, or why nothing can be started.
std::variant<BatchSetup, SetupFailure> set_up_batch(const Options& options);

// The item numbers from `first` to `last` (1-based, as the settings' range:
// first= below 1 starts at item 1) among the table's items.
std::vector<int> items_in_range(const JobTable& table, std::int64_t first, std::int64_t last);

}  // namespace kobl::batch
