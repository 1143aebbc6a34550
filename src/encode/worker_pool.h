#pragma once
// The --jobs workers that every encoder of a batch shares, whole items and
// chunks alike: a fixed number of threads, however many chunks there are.
// A free worker takes the waiting task of the earliest order, so that an
// item started first also ends first, and an item's chunks go in their order.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kobl {

// Tasks of one item rank among themselves below this (its chunks, 999 at
// most, in their order): an item's order times it is its first rank.
inline constexpr std::int64_t orders_per_item = 1000;

class WorkerPool {
 public:
  struct Task {
    std::int64_t order = 0;
    std::function<void()> run;
    // Called in place of `run` when no worker could be started, or after a
    // `run` that threw; the reason.
    std::function<void(const std::string&)> unstarted;
  };

  explicit WorkerPool(int workers) : wanted_(workers < 1 ? 1 : workers) {}
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool();  // lets the workers end; every run_all has returned by then

  // Queues every task now (so that they keep their order against tasks
  // queued later) and waits until each has run or been told it could not.
  // Workers are started as they are first needed; one that cannot be started
  // leaves the work to those that could.
  void run_all(std::vector<Task> tasks);

  // The threads started so far.
  int workers() const;

 private:
  using Key = std::pair<std::int64_t, std::uint64_t>;  // order, then arrival
  struct Waiting {
    Task task;
    std::function<void()> done;
  };

  void start_workers();  // under the lock
  void work();
  static void run_one(Task& task);

  const int wanted_;
  mutable std::mutex mutex_;
  std::condition_variable queued_;
  std::map<Key, Waiting> waiting_;
  std::vector<std::thread> threads_;
  std::string start_error_;  // why the first worker could not be started
  std::uint64_t next_ = 0;
  bool ending_ = false;
};

}  // namespace kobl
