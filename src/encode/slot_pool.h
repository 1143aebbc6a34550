#pragma once
// The --jobs slots that every encoder of a batch shares, whole items and
// chunks alike: a slot goes to the waiting request of the earliest item, so
// that an item started first also ends first.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <utility>

namespace kobl {

// Requests of one item rank among themselves below this (its chunks, 999
// at most, in their order): an item's order times it is its first rank.
inline constexpr std::int64_t slot_orders_per_item = 1000;

class SlotPool {
 public:
  using Ticket = std::pair<std::int64_t, std::uint64_t>;  // order, then arrival

  explicit SlotPool(int slots) : free_(slots < 1 ? 1 : slots) {}

  // A place in the line, taken now: threads started one after another
  // would otherwise line up in whatever order they happen to run.
  Ticket enqueue(std::int64_t order) {
    std::lock_guard lock(mutex_);
    const Ticket ticket{order, next_++};
    waiting_.insert(ticket);
    return ticket;
  }

  // Blocks until a slot is free and no request of a lower `order` waits.
  void acquire(std::int64_t order) { acquire(enqueue(order)); }

  void acquire(const Ticket& ticket) {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] { return free_ > 0 && *waiting_.begin() == ticket; });
    waiting_.erase(ticket);
    --free_;
    freed_.notify_all();  // the next in line may take another free slot
  }

  void release() {
    {
      std::lock_guard lock(mutex_);
      ++free_;
    }
    freed_.notify_all();
  }

  // A slot held for a scope.
  class Held {
   public:
    Held(SlotPool* pool, std::int64_t order) : pool_(pool) {
      if (pool_ != nullptr) pool_->acquire(order);
    }
    Held(SlotPool* pool, const Ticket& ticket) : pool_(pool) {
      if (pool_ != nullptr) pool_->acquire(ticket);
    }
    ~Held() {
      if (pool_ != nullptr) pool_->release();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

   private:
    SlotPool* pool_;
  };

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  std::set<Ticket> waiting_;
  std::uint64_t next_ = 0;
  int free_;
};

}  // namespace kobl
