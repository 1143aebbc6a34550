#pragma once
// One item from start to end, on a thread of its own: the trim widened, both
// passes with the encoder's output read as it comes, the trim put back, the
// output checked, and the outcome told to the runner.

#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "batch/encoder_output.h"
#include "batch/encoder_registry.h"
#include "batch/events.h"
#include "encode/build_command.h"
#include "jobs/eclitem.h"

namespace kobl::batch {

struct RunConfig {
  EncoderTexts texts;          // e_menc, filter, libav for every line
  bool own_pass_logs = false;  // kobl-<item>.log in place of the shared kobl.log
  std::string log_dir;         // empty: the encoder's output is not kept
  std::string note_folder;     // where widened scripts are noted; empty: nowhere
};

class ItemJob {
 public:
  ItemJob(const eclitem& item, int number, const RunConfig& config, EncoderRegistry& registry,
          EventQueue& events);
  // Ends by posting ItemFinished, whatever happened.
  void run();

 private:
  void encode();
  bool run_pass(int pass);  // false: no further pass
  void read_output(platform::OutputPipe& pipe, platform::ProcessId process);
  void settle();
  void fail(const std::string& reason);
  void open_log();
  void write_log(std::string_view text);
  std::string pass_log() const;
  std::string note_path() const;

  const eclitem& item_;
  const RunConfig& config_;
  EncoderRegistry& registry_;
  EventQueue& events_;
  ItemFinished finished_;
  EncoderOutput output_;
  std::optional<std::ofstream> log_;
  bool log_at_line_start_ = true;
  bool touched_ = false;      // an encoder was started on the output
  bool interrupted_ = false;  // a stop came before the item was whole
  bool failed_ = false;
};

}  // namespace kobl::batch
