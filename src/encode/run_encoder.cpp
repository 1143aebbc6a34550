#include "encode/run_encoder.h"

namespace kobl {

namespace {

// The encoder writes a status line for every frame. Reading only after a
// pause lets the lines gather in the pipe (it holds far more than a pause's
// worth), so a reader wakes ten times a second, not once a frame; the
// encoder's end cuts a pause short.
constexpr int read_pause_ms = 100;

// Bounded, so that a child of the encoder that keeps writing cannot hold
// the reader after the encoder has ended.
constexpr std::size_t drain_limit = 1 << 20;

void drain(platform::OutputPipe& pipe, const OutputSink& output) {
  char buffer[4096];
  std::size_t total = 0;
  while (total < drain_limit) {
    const std::size_t got = pipe.read_ready(buffer, sizeof buffer);
    if (got == 0) return;
    output({buffer, got});
    total += got;
  }
}

// Reads until the encoder has ended, and then what it left in the pipe.
void follow_output(platform::OutputPipe& pipe, platform::ProcessId process,
                   const OutputSink& output) {
  bool ended = false;
  while (!ended) {
    ended = platform::wait_process_end_for(process, read_pause_ms);
    drain(pipe, output);
  }
}

}  // namespace

EncoderOutcome run_encoder(const platform::ProcessCommand& command, EncoderRegistry& registry,
                           int id, const OutputSink& output) {
  EncoderOutcome outcome;
  bool refused = false;
  auto process =
      registry.start(id, command, static_cast<bool>(output), outcome.start_error, refused);
  if (!process) {
    outcome.stopped = refused;
    return outcome;
  }
  outcome.started = true;
  if (process->output) follow_output(*process->output, process->process, output);
  // Unregistered before it is released, so that a stop from another thread
  // never signals a process that has taken over its id.
  platform::wait_process_end(process->process);
  outcome.stopped = registry.ended(id);
  outcome.end = platform::wait_process(process->process);
  return outcome;
}

}  // namespace kobl
