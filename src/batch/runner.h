#pragma once
// The batch: items started as the scheduler allows, each on its own thread;
// their events turned into progress and outcomes; Ctrl+C turned into a clean
// stop; the summary and the exit status at the end.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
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
  std::optional<std::uint64_t> fit;  // --fit: the bytes every output together may take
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
  void run_schedule(std::vector<ScheduledItem> items);
  void run_fitted(const std::vector<ScheduledItem>& items);
  std::optional<FitPlan> plan_fit_of(const std::vector<ScheduledItem>& items);
  void check_fit(const FitPlan& plan);
  std::uint64_t outputs_bytes(bool finished_before) const;
  void drop_pass_one(int number, const std::string& why);
  void start_ready();
  void stop_starting();  // no further item starts, in this schedule or a later one
  void handle(Event& event, TimePoint now);
  void on_pass_started(const PassStarted& started, TimePoint now);
  void on_pass_ended(const PassEnded& ended);
  void on_item_finished(ItemFinished& finished);
  std::vector<std::string> remove_item_files(int number);
  void fail_unstarted(int number, const std::string& why);
  void on_interrupt(int signal, TimePoint now);
  void check_stop_deadline(TimePoint now);
  BatchProgress snapshot(TimePoint now) const;
  // The item as it is encoded: with its --fit rate once it has one.
  const eclitem& item(int number) const {
    const auto fitted = fitted_.find(number);
    return fitted != fitted_.end() ? fitted->second : table_.items[number - 1];
  }
  ItemPasses passes_of(int number) const {
    const auto found = passes_.find(number);
    return found != passes_.end() ? found->second : ItemPasses::both;
  }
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
  std::map<int, eclitem> fitted_;            // --fit: items with their pass-2 rate
  std::map<int, ItemPasses> passes_;         // --fit: what the item's next run does
  std::map<int, PassOneFindings> pass_one_;  // --fit: what each item's pass 1 found
  std::set<int> told_started_;
  bool stopped_starting_ = false;
  bool over_size_ = false;              // --fit: the outputs take more than the size
  std::vector<std::string> leftovers_;  // removed at the start, told once the batch has begun
  std::map<int, std::thread> threads_;
  std::optional<TimePoint> kill_at_;
  int interrupts_ = 0;
  int stop_signal_ = 0;  // the first interrupt's
  bool start_failed_ = false;
  bool encoder_started_ = false;
};

}  // namespace kobl::batch
