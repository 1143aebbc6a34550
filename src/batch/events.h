#pragma once
// What the item threads and the interrupt watcher tell the runner's thread,
// in order, through one queue.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "batch/report.h"
#include "encode/item_run.h"

namespace kobl::batch {

// `chunk` counts from 1 in a chunked item; 0 names the whole item.
struct PassStarted {
  int item;
  int pass;
  std::string command_line;
  int chunk = 0;
  std::int64_t chunk_frames = 0;  // the chunk's frames; 0 for a whole item
};
struct FrameReached {
  int item;
  std::int64_t frame;
  int chunk = 0;
};
struct PassEnded {
  int item;
  int pass;
  std::string problem;  // empty when the encoder ended well
  int chunk = 0;
};
struct ItemFinished {
  ItemResult result;
  bool start_failed = false;                // the encoder program could not be started
  bool encoder_started = false;             // at least one pass ran
  std::optional<PassOneFindings> pass_one;  // a run of pass 1 alone that ended well
};
struct Interrupted {
  int signal;
};
struct Note {
  std::string text;  // a sentence for people
};

using Event = std::variant<PassStarted, FrameReached, PassEnded, ItemFinished, Interrupted, Note>;

class EventQueue {
 public:
  void post(Event event) {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(event));
    }
    ready_.notify_one();
  }

  // A frame count wakes nobody: the runner takes it on its next tick. It
  // replaces a frame count of the same item and chunk that is still waiting behind
  // the last other event, so the queue stays short and in order.
  void post_frame(FrameReached frame) {
    std::lock_guard lock(mutex_);
    for (auto waiting = events_.rbegin(); waiting != events_.rend(); ++waiting) {
      auto* queued = std::get_if<FrameReached>(&*waiting);
      if (queued == nullptr) break;
      if (queued->item == frame.item && queued->chunk == frame.chunk) {
        queued->frame = frame.frame;
        return;
      }
    }
    events_.push_back(frame);
  }

  // Every waiting event, after waiting up to `timeout` for the first.
  std::vector<Event> take(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, timeout, [this] { return !events_.empty(); });
    std::vector<Event> taken(std::make_move_iterator(events_.begin()),
                             std::make_move_iterator(events_.end()));
    events_.clear();
    return taken;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Event> events_;
};

}  // namespace kobl::batch
