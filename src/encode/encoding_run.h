#pragma once
// The start request and the worker that walks the batch.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "encode/display.h"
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
};

class EncodingRun {
 public:
  explicit EncodingRun(RunState& state);
  EncodingRun(const EncodingRun&) = delete;
  EncodingRun& operator=(const EncodingRun&) = delete;
  ~EncodingRun();  // joins a worker that has finished; never throws

  // The start request, on the main thread: shows a box for each of e_menc
  // and e_ecl that names no file; when both pass and no batch runs, starts
  // the worker on its own copy of `jobs`. `display` must outlive the worker.
  // Returns true when a worker was started.
  bool start_run(const JobTable& jobs, Display& display);

  // True from a started run until the worker has made its last display call.
  bool worker_active() const;

  // On the main thread once the message loop has ended. When a worker is
  // still active: puts back the trim of a widened script and ends the
  // program at once with exit code 0, leaving the encoder to run on.
  void finish_program();

 private:
  struct Worker;
  RunState& state_;
  std::unique_ptr<Worker> worker_;
};

}  // namespace kobl
