#pragma once
// Runs one encoder pass and waits for it; another thread can stop it
// through the registry.

#include <functional>
#include <string_view>

#include "encode/encoder_registry.h"
#include "platform/platform.h"

namespace kobl {

struct EncoderOutcome {
  bool started = false;
  bool stopped = false;          // ended by a stop request, or never started because of one
  platform::ProcessEnd end;      // how the process ended, when started
  platform::Status start_error;  // why it could not be started
  bool succeeded() const { return started && !stopped && end.exited && end.code == 0; }
};

// Receives the encoder's output as it comes.
using OutputSink = std::function<void(std::string_view chunk)>;

// Starts `command` as encoder `id` of `registry` (at below-normal priority,
// ending with this program) and waits for it to end. With a sink, its
// output is captured and handed on; the pass ends when the encoder ends,
// even when a child of it still holds the pipe (that pipe is closed and left).
EncoderOutcome run_encoder(const platform::ProcessCommand& command, EncoderRegistry& registry,
                           int id, const OutputSink& output = {});

}  // namespace kobl
