#pragma once
// The program's state: created once by the entry point, fresh in each test.

#include <string>

#include "encode/encoding_run.h"
#include "jobs/ecl_loader.h"

namespace kobl {

struct AppState {
  std::string settings_path;
  std::string ecl_arg;
  JobTable jobs;  // items, item_count, last_item
  RunState run;   // range_first, range_last, encode_enabled, auto_mode, running
  EncodingRun encoding{run};
};

}  // namespace kobl
