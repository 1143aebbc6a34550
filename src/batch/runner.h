#pragma once
// The batch: items started as the scheduler allows, each on its own thread;
// their events turned into progress and outcomes; Ctrl+C turned into a clean
// stop; the summary and the exit status at the end.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "batch/events.h"
#include "batch/item_job.h"
#include "batch/progress_model.h"
#include "batch/report.h"
#include "batch/scheduler.h"
#include "encode/encoder_registry.h"
#include "jobs/ecl_loader.h"

namespace kobl::batch {

// A stopped encoder gets this long to end its file before it is killed; a
// second Ctrl+C kills at once.
inline constexpr std::chrono::seconds stop_grace{3};

struct BatchPlan {
  std::vector<int> items;  // numbers (from 1) of the items in range, in order
  RunConfig config;
  int jobs = 1;
  bool stop_on_error = false;
  bool resume = false;
  // Why the ECL file was not loaded to its end; the batch then runs what
  // was loaded but cannot end as a full success.
  std::string incomplete_load;
};

class Runner {
 public:
  Runner(const JobTable& table, BatchPlan plan, Reporter& reporter);
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;
  ~Runner();  // joins any item thread still running

  // For platform::watch_interrupts: posts each Ctrl+C or SIGTERM to this
  // batch; harmless after the runner is gone.
  // The stop begins here, at once, on the watcher's thread.
  std::function<void(int)> interrupt_handler() {
    return [events = events_, registry = registry_](int signal) {
      registry->stop_all();
      events->post(Interrupted{signal});
    };
  }

  // Runs the whole batch; the exit status.
  int run();

 private:
  std::vector<ScheduledItem> prepare();
  void start_ready();
  void handle(Event& event, TimePoint now);
  void on_pass_started(const PassStarted& started, TimePoint now);
  void on_pass_ended(const PassEnded& ended);
  void on_item_finished(ItemFinished& finished);
  void clear_leftovers(int number);
  void fail_unstarted(int number, const std::string& why);
  void on_interrupt(int signal, TimePoint now);
  void check_stop_deadline(TimePoint now);
  BatchProgress snapshot(TimePoint now) const;
  const eclitem& item(int number) const { return table_.items[number - 1]; }
  std::pair<std::int64_t, int> work_of(const eclitem& entry, std::int64_t frames) const;

  const JobTable& table_;
  BatchPlan plan_;
  Reporter& reporter_;
  TimePoint start_;
  ProgressModel model_;
  std::shared_ptr<EncoderRegistry> registry_ = std::make_shared<EncoderRegistry>();
  std::shared_ptr<EventQueue> events_ = std::make_shared<EventQueue>();
  std::optional<Scheduler> scheduler_;
  std::optional<WorkerPool> workers_;  // with --chunks
  std::map<int, ItemResult> results_;
  std::vector<std::string> leftovers_;  // removed at the start, told once the batch has begun
  std::map<int, std::thread> threads_;
  std::optional<TimePoint> kill_at_;
  int interrupts_ = 0;
  int stop_signal_ = 0;  // the first interrupt's
  bool start_failed_ = false;
  bool encoder_started_ = false;
};

}  // namespace kobl::batch
