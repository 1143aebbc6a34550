#pragma once
// Runs one encoder pass and waits for it.

#include <atomic>
#include <string>

#include "encode/display.h"
#include "platform/platform.h"

namespace kobl {

struct EncoderOutcome {
  bool started = false;
  platform::ProcessEnd end;  // how the process ended, when started
  bool succeeded() const { return started && end.exited && end.code == 0; }
};

// Appends the line to the command log, starts the encoder named by e_menc
// with it at below-normal priority and waits for it. A failed start shows
// its box (caption: e_menc) and clears `encode_enabled`.
EncoderOutcome run_encoder(const std::string& command_line, Display& display,
                           std::atomic<bool>& encode_enabled);

}  // namespace kobl
