#pragma once
// The start request and the worker that walks the batch.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "app/display.h"
#include "jobs/ecl_loader.h"

namespace kobl {

// Flags shared by the main thread and the worker; plain flags, no lock.
struct RunState {
  std::int32_t range_first = 0;  // 1-based, both ends included
  std::int32_t range_last = 0;
  std::atomic<bool> encode_enabled{true};  // only ever cleared
  std::atomic<bool> auto_mode{false};      // only ever set
  std::atomic<bool> running{false};
  // Where a run records the script it has widened (see widened_record.h);
  // empty: nowhere. Set before the first start request.
  std::string widened_record;
  // Whether the last load read the whole ECL file; set on the main thread
  // after each load. A batch of a cut-short load never closes by itself.
  bool load_complete = true;
  // How long a closing waits for an encoder to end after SIGTERM before it
  // kills it, and then for the worker to clean up before it exits at once.
  int stop_grace_ms = 5000;
  int worker_grace_ms = 5000;
};

class EncodingRun {
 public:
  explicit EncodingRun(RunState& state);
  EncodingRun(const EncodingRun&) = delete;
  EncodingRun& operator=(const EncodingRun&) = delete;
  // Stops a running batch as finish_program does and joins every worker,
  // however long their display calls take; never throws.
  ~EncodingRun();

  // The start request, on the main thread: shows a box for each of e_menc
  // and e_ecl that names no file; when both pass and no batch runs, takes
  // the lock of the current folder's pass log (a box when another program
  // holds it) and starts the worker on its own copy of `jobs`. `display`
  // must outlive the worker. Returns true when a worker was started.
  bool start_run(const JobTable& jobs, Display& display);

  // True from a started run until the worker has made its last display call.
  bool worker_active() const;

  // On the main thread once the message loop has ended: stops the running
  // encoder (SIGTERM, SIGKILL after the grace), lets the worker remove the
  // interrupted output and put back the trim, and joins it. Only a worker
  // that does not end within the grace (an encoder that will not die, a
  // display call that never returns) ends the program at once with code 0,
  // after the trim is put back.
  void finish_program();

 private:
  struct Worker;
  bool stop_workers();  // true when every worker has ended
  RunState& state_;
  std::unique_ptr<Worker> worker_;
};

}  // namespace kobl
