#pragma once
// Progress of a batch from the frame counts the encoders report: percent,
// speed and time left. The clock is the caller's: every call says when.

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <vector>

namespace kobl::batch {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

// The speed is averaged over this much of the newest reports.
inline constexpr std::chrono::seconds speed_window{3};
// No time left is guessed before this much work.
inline constexpr std::chrono::seconds eta_delay{5};

struct ItemProgress {
  int item = 0;  // as numbered in the ECL file, from 1
  int pass = 0;  // 1 or 2; 0 before the first pass
  std::int64_t frame = 0;
  std::int64_t frames = 0;    // the pass's frame count; 0 when unknown
  std::optional<double> fps;  // empty until the window holds two reports
  int chunks = 0;             // chunks of this pass begun so far; 0 for a whole item
};

// An item's work is its frame count twice, one for each pass (a stage of a
// chunked item: as many passes as it runs); an item with
// no known frame count weighs nothing and moves the percent when it ends.
class ProgressModel {
 public:
  explicit ProgressModel(TimePoint start) : start_(start) {}

  // `passes` of `frames` each: 2 for an item, 1 for one pass of a chunk
  // run on its own (--stage), 0 for a join, which encodes nothing new.
  void add_item(int item, std::int64_t frames, int passes = 2);
  void pass_started(int item, int pass, TimePoint now);
  void frame_reached(int item, std::int64_t frame, TimePoint now);
  // The pass ended: it is no longer running, and when it ended well its
  // frames count as done whatever the last report said.
  void pass_ended(int item, bool ok);
  // The item ended. Failed or done, what it left undone leaves the batch's
  // work; stopped (`work_kept` false: its output was removed), all of its
  // work counts as not done.
  void item_ended(int item, bool work_kept = true);
  // A chunked item: its frame is the sum over the chunks of the pass. A
  // chunk's pass begun again (a re-encode) adds no work.
  void chunk_pass_started(int item, int pass, int chunk, std::int64_t frames, TimePoint now);
  void chunk_frame_reached(int item, int chunk, std::int64_t frame, TimePoint now);
  void chunk_pass_ended(int item, int chunk);

  double batch_percent() const;
  std::optional<std::chrono::seconds> eta(TimePoint now) const;
  std::chrono::seconds elapsed(TimePoint now) const;
  int items_total() const { return static_cast<int>(items_.size()); }
  int items_ended() const { return ended_; }
  std::vector<ItemProgress> running() const;  // the items in a pass, in item order
  ItemProgress item(int item) const;

 private:
  struct Sample {
    TimePoint when;
    std::int64_t frame;
  };
  struct ChunkFrames {
    std::int64_t frame = 0;
    std::int64_t frames = 0;
  };
  struct Item {
    ItemProgress progress;
    std::map<int, ChunkFrames> chunks;  // of the running pass
    std::int64_t done = 0;              // frames of this item's work settled so far
    int passes = 2;                     // its work is this many times its frames
    bool running = false;               // in a pass
    bool ended = false;
    std::deque<Sample> samples;
  };
  void advance(Item& item, std::int64_t frame, TimePoint now);
  static std::int64_t work(const Item& item);
  std::int64_t settled() const;  // done work plus work left out
  std::optional<double> speed(const Item& item) const;

  TimePoint start_;
  std::map<int, Item> items_;
  std::int64_t total_ = 0;
  std::int64_t encoded_ = 0;  // frames the encoders really went through
  std::int64_t dropped_ = 0;  // work of passes that will never run
  std::int64_t undone_ = 0;   // frames encoded for outputs that a stop removed
  int ended_ = 0;
};

}  // namespace kobl::batch
