#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "batch/events.h"

namespace kobl::batch {
namespace {

using std::chrono::milliseconds;

// Each taken event written short: "f<item>:<frame>", "end<item>", ...
std::vector<std::string> shown(const std::vector<Event>& events) {
  std::vector<std::string> texts;
  for (const auto& event : events) {
    if (const auto* frame = std::get_if<FrameReached>(&event))
      texts.push_back("f" + std::to_string(frame->item) + ":" + std::to_string(frame->frame));
    else if (const auto* ended = std::get_if<PassEnded>(&event))
      texts.push_back("end" + std::to_string(ended->item));
    else if (const auto* started = std::get_if<PassStarted>(&event))
      texts.push_back("start" + std::to_string(started->item));
    else
      texts.push_back("other");
  }
  return texts;
}

// Frame counts gather to the newest per item, but never move past another
// event: a pass-1 count must not land after pass 2 began.
TEST(EventQueue, FrameCountsGatherWithoutCrossingOtherEvents) {
  EventQueue queue;
  queue.post_frame({1, 10});
  queue.post_frame({2, 5});
  queue.post_frame({1, 11});
  queue.post_frame({2, 6});
  queue.post(PassEnded{1, 1, ""});
  queue.post(PassStarted{1, 2, "line"});
  queue.post_frame({1, 1});
  queue.post_frame({2, 7});
  queue.post_frame({1, 2});
  EXPECT_EQ(shown(queue.take(milliseconds(0))),
            (std::vector<std::string>{"f1:11", "f2:6", "end1", "start1", "f1:2", "f2:7"}));
  EXPECT_TRUE(queue.take(milliseconds(0)).empty());
}

// A frame count waits for the runner's next look; any other event wakes it.
TEST(EventQueue, AFrameCountWakesNobody) {
  EventQueue queue;
  std::thread poster([&] {
    std::this_thread::sleep_for(milliseconds(50));
    queue.post_frame({3, 1});
    std::this_thread::sleep_for(milliseconds(300));
    queue.post(Note{"wake"});
  });
  const auto taken = queue.take(milliseconds(10'000));
  poster.join();
  EXPECT_EQ(shown(taken), (std::vector<std::string>{"f3:1", "other"}));
}

}  // namespace
}  // namespace kobl::batch
