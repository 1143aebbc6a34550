#include "encode/run_encoder.h"

namespace kobl {

namespace {

constexpr const char* start_failed_text =
    "Could not start encoding. Maybe ecl file or settings file is invalid. You could copy the "
    "mencoder command out of the logbox and execute it in your command shell.";

}  // namespace

EncoderOutcome run_encoder(const std::string& command_line, Display& display,
                           std::atomic<bool>& encode_enabled) {
  // Logged before the start, so that the user can copy a line that failed.
  display.append_log(command_line);
  const std::string module = display.text(Field::e_menc);
  const platform::ProcessCommand command{module, platform::split_command_line(command_line),
                                         command_line};
  const auto process = platform::start_process(command);
  if (!process) {
    display.show_message(start_failed_text, display.text(Field::e_menc));
    encode_enabled = false;
    return {};
  }
  return {true, platform::wait_process(process->process)};
}

}  // namespace kobl
