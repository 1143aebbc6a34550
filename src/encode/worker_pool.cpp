/*
 * Runs tasks of several callers on shared threads, lowest order first. A caller queues its batch
 * under the pool's lock and sleeps; workers take tasks from the front, run them unlocked, and
 * count down that caller's own counter until it wakes.
 */
#include "encode/worker_pool.h"

#include <system_error>

namespace kobl {

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  queued_.notify_all();
  // Joined without the lock, which a worker needs to see the end flag and leave.
  for (auto& thread : threads_) thread.join();
}

int WorkerPool::workers() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(threads_.size());
}

void WorkerPool::run_all(std::vector<Task> tasks) {
  std::mutex done_mutex;
  std::condition_variable all_done;
  std::size_t left = tasks.size();
  const auto one_done = [&] {
    std::lock_guard lock(done_mutex);
    // Notified under the lock: the caller cannot return and destroy these locals while a worker
    // still uses them.
    if (--left == 0) all_done.notify_all();
  };
  std::vector<Task> unstarted;
  std::string why;
  {
    std::lock_guard lock(mutex_);
    start_workers();
    why = start_error_;
    for (auto& task : tasks) {
      // One started thread is enough to queue everything; an empty batch skips this loop and the
      // wait.
      if (threads_.empty()) {
        unstarted.push_back(std::move(task));
        continue;
      }
      const Key key{task.order, next_++};  // before the task moves
      waiting_.emplace(key, Waiting{std::move(task), one_done});
    }
  }
  queued_.notify_all();
  // Told outside the lock: the task's own code may be slow.
  for (auto& task : unstarted) {
    if (task.unstarted) task.unstarted("no worker thread could be started (" + why + ")");
    one_done();
  }
  std::unique_lock lock(done_mutex);
  all_done.wait(lock, [&] { return left == 0; });
}

void WorkerPool::start_workers() {
  while (static_cast<int>(threads_.size()) < wanted_) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::system_error& error) {
      if (start_error_.empty()) start_error_ = error.what();
      return;
    }
  }
}

// A task that throws is told so as one that never ran: the worker goes on.
void WorkerPool::run_one(Task& task) {
  try {
    task.run();
  } catch (const std::exception& error) {
    if (task.unstarted) task.unstarted(error.what());
  }
}

void WorkerPool::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    queued_.wait(lock, [this] { return ending_ || !waiting_.empty(); });
    // Ending alone does not stop a worker: queued tasks are run first.
    if (waiting_.empty()) return;
    // Key {1003, 7} comes before {2000, 2}: arrival only breaks ties. The extracted node stays
    // valid while others change the map.
    auto next = waiting_.extract(waiting_.begin());
    lock.unlock();
    run_one(next.mapped().task);
    next.mapped().done();
    lock.lock();
  }
}

}  // namespace kobl
