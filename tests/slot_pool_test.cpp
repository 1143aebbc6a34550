#include "encode/slot_pool.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>

namespace kobl {
namespace {

// A place taken with enqueue counts from then on: a request of the same
// order that comes later waits behind it, however its threads are run.
TEST(SlotPool, AnEnqueuedTicketGoesBeforeALaterRequestOfTheSameOrder) {
  SlotPool pool(1);
  pool.acquire(0);  // the only slot, so that both below must wait
  const SlotPool::Ticket first = pool.enqueue(7);
  std::mutex mutex;
  std::string order;
  const auto record = [&](char who) {
    std::lock_guard lock(mutex);
    order += who;
  };
  std::thread later([&] {
    SlotPool::Held held(&pool, std::int64_t{7});
    record('B');
  });
  std::thread enqueued([&] {
    SlotPool::Held held(&pool, first);
    record('A');
  });
  pool.release();
  later.join();
  enqueued.join();
  EXPECT_EQ(order, "AB");
}

TEST(SlotPool, ALowerOrderGoesFirstAndEverySlotIsUsed) {
  SlotPool pool(2);
  pool.acquire(0);
  pool.acquire(0);
  const SlotPool::Ticket late_item = pool.enqueue(2000);
  const SlotPool::Ticket early_item = pool.enqueue(1000);
  std::mutex mutex;
  std::string order;
  std::thread late([&] {
    pool.acquire(late_item);
    std::lock_guard lock(mutex);
    order += 'L';
  });
  std::thread early([&] {
    pool.acquire(early_item);
    std::lock_guard lock(mutex);
    order += 'E';
  });
  pool.release();  // one slot: the earlier item's request takes it
  early.join();
  EXPECT_EQ(order, "E");
  pool.release();
  late.join();
  EXPECT_EQ(order, "EL");
}

}  // namespace
}  // namespace kobl
