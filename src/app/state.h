#pragma once
// The program's state: created once by the entry point, fresh in each test.

#include <string>

#include "app/encoding_run.h"
#include "jobs/ecl_loader.h"

namespace kobl {

struct AppState {
  std::string settings_path;
  // The settings file could not be read at the start: it is not written in
  // this run, so that what it holds is not replaced by the defaults.
  bool keep_settings_file = false;
  bool settings_failure_told = false;  // a failed save is told once a run
  std::string ecl_arg;
  JobTable jobs;  // items, item_count, last_item
  RunState run;   // range_first, range_last, encode_enabled, auto_mode, running
  EncodingRun encoding{run};
};

}  // namespace kobl
