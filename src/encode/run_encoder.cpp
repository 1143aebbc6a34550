#include "encode/run_encoder.h"

namespace kobl {

namespace {

constexpr const char* start_failed_text =
    "Could not start encoding. Maybe ecl file or settings file is invalid. You could copy the "
    "mencoder command out of the logbox and execute it in your command shell.";

}  // namespace

// The start happens under the lock, so that a stop request either comes
// first and prevents it, or comes after and finds the process published.
std::optional<platform::StartedProcess> EncoderSlot::start(const platform::ProcessCommand& command,
                                                           platform::Status& error,
                                                           const platform::StartOptions& options) {
  std::lock_guard lock(mutex_);
  if (stop_requested_) return std::nullopt;
  auto started = platform::start_process(command, options, &error);
  if (!started) return std::nullopt;
  process_ = started->process;
  stop_sent_ = false;
  return started;
}

bool EncoderSlot::ended() {
  std::lock_guard lock(mutex_);
  process_.reset();
  return stop_sent_;
}

void EncoderSlot::request_stop() {
  std::lock_guard lock(mutex_);
  stop_requested_ = true;
  if (!process_) return;
  platform::request_stop(*process_);
  stop_sent_ = true;
}

void EncoderSlot::kill() {
  std::lock_guard lock(mutex_);
  if (process_) platform::kill_process(*process_);
}

bool EncoderSlot::stop_requested() const {
  std::lock_guard lock(mutex_);
  return stop_requested_;
}

bool EncoderSlot::encoder_running() const {
  std::lock_guard lock(mutex_);
  return process_.has_value();
}

EncoderOutcome run_encoder(const CommandLine& command, Display& display,
                           std::atomic<bool>& encode_enabled, EncoderSlot& slot) {
  // Logged before the start, so that the user can copy a line that failed.
  display.append_log(command.log_text());
  platform::Status error;
  const auto process = slot.start(command.process(), error);
  if (!process && slot.stop_requested()) return {false, true, {}};
  if (!process) {
    display.show_message(start_failed_text, command.arguments.at(0));
    encode_enabled = false;
    return {};
  }
  // Unpublished before it is released, so that a stop from another thread
  // never signals a process that has taken over its id.
  platform::wait_process_end(process->process);
  const bool stopped = slot.ended();
  return {true, stopped, platform::wait_process(process->process)};
}

EncoderOutcome run_encoder(const CommandLine& command, Display& display,
                           std::atomic<bool>& encode_enabled) {
  EncoderSlot slot;
  return run_encoder(command, display, encode_enabled, slot);
}

}  // namespace kobl
