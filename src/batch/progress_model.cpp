/*
 * Counts the frames encoded in a batch and derives its percentage, speeds and time left. Work is
 * measured in frames times passes: add_item raises the total, advance() credits progress for whole
 * passes and chunks alike, and item_ended settles what an item leaves over. Items must be added
 * before an event names them, as the lookup with at() throws for an unknown number. The caller
 * passes in the time.
 */
#include "batch/progress_model.h"

#include <algorithm>
#include <cmath>

namespace kobl::batch {

void ProgressModel::add_item(int item, std::int64_t frames, int passes) {
  // Add each item once, since a second call would add its work to total_ again. 1000 frames in 2
  // passes add 2000; an unknown length, given as 0 or less, adds nothing.
  Item& added = items_[item];
  added.progress.item = item;
  added.progress.frames = std::max<std::int64_t>(frames, 0);
  added.passes = std::max(passes, 0);
  total_ += work(added);
}

std::int64_t ProgressModel::work(const Item& item) { return item.passes * item.progress.frames; }

void ProgressModel::pass_started(int item, int pass, TimePoint now) {
  Item& started = items_.at(item);
  started.running = true;
  started.progress.pass = pass;
  started.progress.frame = 0;
  started.progress.fps.reset();
  // The sample at frame 0 gives speed() a starting point. The frame count begins again with each
  // pass, while done keeps the work of earlier passes.
  started.samples = {{now, 0}};
}

void ProgressModel::frame_reached(int item, std::int64_t frame, TimePoint now) {
  advance(items_.at(item), frame, now);
}

void ProgressModel::advance(Item& moved, std::int64_t frame, TimePoint now) {
  ItemProgress& progress = moved.progress;
  if (progress.frames > 0) frame = std::min(frame, progress.frames);
  const std::int64_t gained = frame - progress.frame;
  // A repeated or late report with a lower frame is ignored, so progress within a pass never runs
  // backwards.
  if (gained <= 0) return;
  progress.frame = frame;
  // A join's re-encode is work beyond what was counted: it moves no percent.
  const std::int64_t counted = progress.frames > 0 ? std::min(gained, work(moved) - moved.done) : 0;
  moved.done += counted;
  encoded_ += counted;
  moved.samples.push_back({now, frame});
  // The oldest sample goes once the second is itself a full window old, so the span still covers
  // the window. At least two samples stay, which speed() needs.
  while (moved.samples.size() > 2 && now - moved.samples[1].when >= speed_window)
    moved.samples.pop_front();
  progress.fps = speed(moved);
}

std::optional<double> ProgressModel::speed(const Item& item) const {
  const Sample& oldest = item.samples.front();
  const Sample& newest = item.samples.back();
  const std::chrono::duration<double> span = newest.when - oldest.when;
  if (item.samples.size() < 2 || span.count() <= 0) return std::nullopt;
  return static_cast<double>(newest.frame - oldest.frame) / span.count();
}

void ProgressModel::pass_ended(int item, bool ok) {
  Item& ended = items_.at(item);
  // A good pass counts as complete even if its last report fell short: at 990 of 1000 the missing
  // 10 are credited here, at the time of the last sample. A failed pass keeps only what it
  // reached.
  if (ok && !ended.samples.empty())
    frame_reached(item, ended.progress.frames, ended.samples.back().when);
  ended.running = false;
}

void ProgressModel::item_ended(int item, bool work_kept) {
  Item& ended = items_.at(item);
  // A second end for the same item is ignored, or its work would be settled twice.
  if (ended.ended) return;
  ended.ended = true;
  ended.running = false;
  // For an item with 2000 frames of work and 500 done, keeping it adds the other 1500, so it
  // counts in full. Otherwise the 500 are taken back and it counts for nothing.
  if (work_kept)
    dropped_ += work(ended) - ended.done;
  else
    undone_ += ended.done;
  ++ended_;
}

std::int64_t ProgressModel::settled() const { return encoded_ - undone_ + dropped_; }

double ProgressModel::batch_percent() const {
  // With no frames to measure by, the share of ended items stands in: 1 of 4 gives 25.
  if (total_ <= 0) return items_.empty() ? 100.0 : 100.0 * ended_ / items_total();
  return 100.0 * static_cast<double>(settled()) / static_cast<double>(total_);
}

std::optional<std::chrono::seconds> ProgressModel::eta(TimePoint now) const {
  const std::chrono::duration<double> spent = now - start_;
  if (now - start_ < eta_delay || encoded_ <= 0) return std::nullopt;
  // The rate uses all frames encoded, even those taken back later, because they show the real
  // speed. 3000 frames in 60 seconds make 50 a second, so 6000 left give 120 seconds.
  const double rate = static_cast<double>(encoded_) / spent.count();
  const double left = static_cast<double>(std::max<std::int64_t>(total_ - settled(), 0));
  return std::chrono::seconds(std::llround(left / rate));
}

std::chrono::seconds ProgressModel::elapsed(TimePoint now) const {
  return std::chrono::duration_cast<std::chrono::seconds>(now - start_);
}

std::vector<ItemProgress> ProgressModel::running() const {
  std::vector<ItemProgress> list;
  for (const auto& [number, item] : items_)
    if (item.running) list.push_back(item.progress);
  return list;
}

void ProgressModel::chunk_pass_started(int item, int pass, int chunk, std::int64_t frames,
                                       TimePoint now) {
  Item& started = items_.at(item);
  // The first chunk of a new pass resets the item's frame and samples; later chunks of that pass
  // join the running count.
  if (started.progress.pass != pass) {
    pass_started(item, pass, now);
    started.chunks.clear();
  }
  started.running = true;
  // A chunk already listed keeps its frames when it is started again. The number stored below
  // counts the chunks started so far in this pass.
  started.chunks.try_emplace(chunk, ChunkFrames{0, std::max<std::int64_t>(frames, 0)});
  started.progress.chunks = static_cast<int>(started.chunks.size());
}

void ProgressModel::chunk_frame_reached(int item, int chunk, std::int64_t frame, TimePoint now) {
  Item& moved = items_.at(item);
  const auto found = moved.chunks.find(chunk);
  if (found == moved.chunks.end()) return;
  ChunkFrames& frames = found->second;
  frame = std::min(frame, frames.frames);
  if (frame <= frames.frame) return;
  const std::int64_t gained = frame - frames.frame;
  frames.frame = frame;
  // The item's frame is the sum over its chunks: with chunk 1 at 300, moving chunk 2 from 100 to
  // 150 takes the item from 400 to 450.
  advance(moved, moved.progress.frame + gained, now);
}

void ProgressModel::chunk_pass_ended(int item, int chunk) {
  Item& ended = items_.at(item);
  const auto found = ended.chunks.find(chunk);
  if (found == ended.chunks.end()) return;
  // Credits the rest of the chunk at the time of the last sample. The item stays marked as
  // running, since other chunks may still be at work.
  chunk_frame_reached(item, chunk, found->second.frames, ended.samples.back().when);
}

ItemProgress ProgressModel::item(int item) const { return items_.at(item).progress; }

}  // namespace kobl::batch
