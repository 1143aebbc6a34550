#pragma once
// Runs one encoder pass and waits for it; lets another thread stop it.

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "encode/build_command.h"
#include "encode/display.h"
#include "platform/platform.h"

namespace kobl {

struct EncoderOutcome {
  bool started = false;
  bool stopped = false;      // ended by a stop request, or never started because of one
  platform::ProcessEnd end;  // how the process ended, when started
  bool succeeded() const { return started && !stopped && end.exited && end.code == 0; }
};

// The encoder process of a batch, published while it runs so that the main
// thread can stop it. Once a stop is requested, no further encoder starts.
class EncoderSlot {
 public:
  // Starts `command` unless a stop was requested (then: empty, no error).
  std::optional<platform::StartedProcess> start(const platform::ProcessCommand& command,
                                                platform::Status& error,
                                                const platform::StartOptions& options = {});
  // The process has ended: unpublishes it. True when a stop was sent to it.
  bool ended();

  // From any thread: no start from now on; the running encoder, if any, is
  // asked to end (SIGTERM).
  void request_stop();
  // Ends the running encoder at once.
  void kill();
  bool stop_requested() const;
  bool encoder_running() const;

 private:
  mutable std::mutex mutex_;
  std::optional<platform::ProcessId> process_;
  bool stop_requested_ = false;
  bool stop_sent_ = false;
};

// Appends the command's log text to the command log, starts the encoder
// (argument 0) at below-normal priority and waits for it. A failed start
// shows its box (caption: the encoder path) and clears `encode_enabled`.
EncoderOutcome run_encoder(const CommandLine& command, Display& display,
                           std::atomic<bool>& encode_enabled, EncoderSlot& slot);
EncoderOutcome run_encoder(const CommandLine& command, Display& display,
                           std::atomic<bool>& encode_enabled);

}  // namespace kobl
