/*
 * Keeps a map from item to running process under one mutex, so that starts, ends and stop requests
 * take turns. start adds an entry; ended takes it out and tells whether a stop had been sent.
 * Nothing clears stopping_ once it is set, so every later start is refused.
 */
#include "encode/encoder_registry.h"

namespace kobl {

// The start happens under the lock, so that a stop either comes first and
// prevents it, or comes after and finds the process registered.
std::optional<platform::StartedProcess> EncoderRegistry::start(
    int item, const platform::ProcessCommand& command, bool capture_output, platform::Status& error,
    bool& refused) {
  std::lock_guard lock(mutex_);
  refused = stopping_;
  if (refused) return std::nullopt;
  auto started = platform::start_process(
      command, {.capture_output = capture_output, .end_with_program = true}, &error);
  if (started) running_[item] = Entry{started->process};
  return started;
}

bool EncoderRegistry::ended(int item) {
  std::lock_guard lock(mutex_);
  // at() throws for an item without an entry, so call this once for each start that succeeded. The
  // flag is read before erase destroys it.
  const bool stop_sent = running_.at(item).stop_sent;
  running_.erase(item);
  return stop_sent;
}

void EncoderRegistry::stop_all() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (auto& [item, entry] : running_) {
      entry.stop_sent = true;
      platform::request_stop(entry.process);
    }
  }
  stop_begun_.notify_all();
}

bool EncoderRegistry::stop_comes_within(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  // The condition is tested before the wait, so a stop already begun returns at once.
  return stop_begun_.wait_for(lock, wait, [this] { return stopping_.load(); });
}

bool EncoderRegistry::any_running() const {
  std::lock_guard lock(mutex_);
  return !running_.empty();
}

void EncoderRegistry::kill_one(int item) {
  std::lock_guard lock(mutex_);
  const auto found = running_.find(item);
  if (found == running_.end()) return;
  // stopping_ is left alone here, so other items can still start.
  found->second.stop_sent = true;
  platform::kill_process(found->second.process);
}

void EncoderRegistry::kill_all() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
  for (auto& [item, entry] : running_) {
    entry.stop_sent = true;
    platform::kill_process(entry.process);
  }
}

}  // namespace kobl
