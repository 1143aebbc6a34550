#include "encode/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kobl {
namespace {

// Holds the pool's workers busy until opened.
class Gate {
 public:
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  void pass() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

class Record {
 public:
  void add(char who) {
    std::lock_guard lock(mutex_);
    text_ += who;
  }
  std::string text() {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  std::mutex mutex_;
  std::string text_;
};

// Runs `tasks` on a thread of its own, as an item's thread hands its
// chunks to the pool and waits.
std::thread hand_over(WorkerPool& pool, std::vector<WorkerPool::Task> tasks) {
  return std::thread(
      [&pool, tasks = std::move(tasks)]() mutable { pool.run_all(std::move(tasks)); });
}

void wait_until(const std::function<bool()>& done) {
  while (!done()) std::this_thread::yield();
}

// Tasks queued together keep their order against tasks of the same order
// queued later, however the threads run.
TEST(WorkerPool, TasksQueuedFirstGoFirstAndALowerOrderBeforeThem) {
  WorkerPool pool(1);
  Gate gate;
  Record record;
  std::atomic<bool> busy{false};
  std::thread blocker = hand_over(pool, {{0, [&] { busy = true, gate.pass(); }, {}}});
  wait_until([&] { return busy.load(); });
  std::thread first = hand_over(pool, {{7, [&] { record.add('A'); }, {}},
                                       {7, [&] { record.add('C'); }, {}},
                                       {8, [&] { record.add('B'); }, {}}});
  std::thread earlier_item = hand_over(pool, {{3, [&] { record.add('E'); }, {}}});
  // Every task queued before the only worker is let go.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  gate.open();
  for (auto* thread : {&blocker, &first, &earlier_item}) thread->join();
  EXPECT_EQ(record.text(), "EACB");
}

// However many chunks an item has, the pool keeps its number of threads and
// runs that many tasks at once.
TEST(WorkerPool, ManyTasksRunOnAFixedNumberOfThreadsEachOfThemUsed) {
  WorkerPool pool(2);
  std::atomic<int> running{0}, most{0}, ran{0};
  std::vector<WorkerPool::Task> tasks;
  for (int k = 0; k < 64; ++k)
    tasks.push_back({k,
                     [&] {
                       const int now = ++running;
                       for (int seen = most;
                            now > seen && !most.compare_exchange_weak(seen, now);) {
                       }
                       std::this_thread::sleep_for(std::chrono::milliseconds(2));
                       --running;
                       ++ran;
                     },
                     {}});
  pool.run_all(std::move(tasks));
  EXPECT_EQ(ran, 64);
  EXPECT_EQ(pool.workers(), 2);
  EXPECT_EQ(most, 2);
}

TEST(WorkerPool, ATaskThatThrowsIsToldAndTheWorkerGoesOn) {
  WorkerPool pool(1);
  std::string told;
  bool later_ran = false;
  pool.run_all({{1, [] { throw std::runtime_error("no memory left"); },
                 [&](const std::string& why) { told = why; }},
                {2, [&] { later_ran = true; }, {}}});
  EXPECT_EQ(told, "no memory left");
  EXPECT_TRUE(later_ran);
}

}  // namespace
}  // namespace kobl
