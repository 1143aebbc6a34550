#pragma once
// The encoders that run now, so that a stop can reach every one of them.
// A process leaves the registry before it is released (see
// platform::wait_process_end), so a stop never reaches a reused id.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>

#include "platform/platform.h"

namespace kobl {

class EncoderRegistry {
 public:
  // Starts the command for `item` unless a stop has begun; `refused` then
  // says so. The encoder ends with this program, however it ends. Must be
  // called on the thread that waits for the process: on Linux the encoder is
  // tied to that thread's life (parent-death signal).
  std::optional<platform::StartedProcess> start(int item, const platform::ProcessCommand& command,
                                                bool capture_output, platform::Status& error,
                                                bool& refused);
  // Once the item's process has ended, before it is released; true when a
  // stop request had been sent to it.
  bool ended(int item);

  // Asks every running encoder to end (SIGTERM); no further start.
  void stop_all();
  // Whether a stop has begun or begins within `wait`. A Ctrl+C typed in a
  // terminal reaches the encoders too, and one may end on it before the
  // stop is known here: its pass must not count as a failure.
  bool stop_comes_within(std::chrono::milliseconds wait);
  // Ends one process at once, if it runs (a chunk's decoder whose encoder
  // has ended); its end then counts as stopped.
  void kill_one(int item);
  // Ends every running encoder at once (SIGKILL).
  void kill_all();
  bool stopping() const { return stopping_; }
  bool any_running() const;

 private:
  struct Entry {
    platform::ProcessId process = 0;
    bool stop_sent = false;
  };
  mutable std::mutex mutex_;
  std::map<int, Entry> running_;
  std::atomic<bool> stopping_{false};
  std::condition_variable stop_begun_;
};

}  // namespace kobl
