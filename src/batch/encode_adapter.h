#pragma once
// The runner's only door to the encode layer's command line, trim and output
// check functions, so that a change of their signatures is one edit here.

#include <optional>
#include <string>

#include "encode/build_command.h"
#include "jobs/eclitem.h"
#include "platform/platform.h"

namespace kobl::batch {

struct PassCommand {
  platform::ProcessCommand process;
  std::string shown;  // the line as the window logs it
};

// The window's line for the pass, with `pass_log` as its pass log file.
PassCommand pass_command(const eclitem& item, int pass, const EncoderTexts& texts,
                         const std::string& pass_log);

struct Widening {
  bool changed = false;  // only a changed script is put back
  std::string problem;   // empty when the script is as it should be
};
Widening widen_trim(const eclitem& item);
// Empty when the script was put back.
std::string put_back_trim(const eclitem& item);

// The window's check of a finished item's output: present, not empty, and
// holding the pictures the item asked for. Empty when it passes.
std::optional<std::string> output_problem(const eclitem& item);

// Short items (encode_last below 10) get an empty placeholder when the
// encoder wrote nothing, as in the window; their output is not checked.
bool is_placeholder_item(const eclitem& item);
platform::Status make_placeholder(const eclitem& item);

}  // namespace kobl::batch
