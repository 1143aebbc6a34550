#pragma once
// One pass over one range of an item, whole or a chunk: the encoder, with a
// decoder feeding it through a named pipe where the range needs one, the
// race with a stop, and the verdict.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "encode/build_command.h"
#include "encode/encoder_output.h"
#include "encode/run_encoder.h"

namespace kobl {

struct PassProcesses {
  CommandLine encoder;
  int encoder_id = 0;  // in the registry
  bool read_output = true;
  // The decoder writes the range's frames into `pipe`, which the encoder reads.
  std::optional<CommandLine> decoder;
  int decoder_id = 0;
  std::string pipe;
  // The pictures the encoder's output must hold (a chunk); empty: no count.
  std::optional<std::int64_t> expected_pictures;
  std::string output;
};

// What the pass tells as it runs, on its own thread.
struct PassSinks {
  std::function<void(std::string_view)> output;
  std::function<void(std::int64_t)> frame;
};

struct PassVerdict {
  bool ok = false;
  bool started = false;      // the encoder ran
  bool interrupted = false;  // a stop came first, or ended it
  // The encoder could not be started (every further item would fail alike).
  bool encoder_unstartable = false;
  std::string problem;  // "mencoder ended with exit code 1"; empty when ok
  std::vector<std::string> last_lines;
  EncoderOutcome encoder;  // as it ended, or why it did not start
};

// Runs the pass and waits for it. `encoder_lines` reads the encoder's
// output (the caller keeps it across passes for the item's last lines).
PassVerdict run_range_pass(const PassProcesses& pass, EncoderRegistry& registry,
                           const PassSinks& sinks, EncoderOutput& encoder_lines);

// How a pass ended, as kobl-batch says it: "mencoder ended with exit code 1";
// `encoder` names the program ("ffmpeg ended with ...").
std::string pass_problem(const platform::ProcessEnd& end, std::string_view encoder = "mencoder");

}  // namespace kobl
