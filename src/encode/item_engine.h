#pragma once
// One item from start to end, the same for the window and for kobl-batch:
// the trim widened with its note, pass 1 and pass 2, the trim put back, the
// output checked, and one outcome with its reason.

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "encode/avs_trim.h"
#include "encode/build_command.h"
#include "encode/encoder_output.h"
#include "encode/encoder_registry.h"
#include "encode/output_check.h"
#include "encode/run_encoder.h"
#include "jobs/eclitem.h"

namespace kobl {

// The script an engine has widened now, with its note; shared with a thread
// that may have to put it back itself (a closing window whose worker hangs).
class WidenedTrim {
 public:
  // Widens the item's trim, noting it in `note_path` (empty: no note) just
  // before the script changes. Throws as fix_avs_trim does; the script is
  // then unchanged and no note is left.
  void widen(const eclitem& item, const std::string& note_path);
  // Puts back what widen changed; nothing when it changed nothing. A script
  // that cannot be written stays widened with its note (the next start puts
  // it back). Throws conversion_error when the end frame is no number (the
  // note goes then: nothing can be put back).
  platform::Status put_back();
  // The widening still in place, if any (for the failure's text).
  std::optional<TrimWidening> widening() const;
  // Puts back whatever is widened, ignoring every error.
  void put_back_now() noexcept;
  // The same, and ends the program at once with code 0, the lock still held
  // so that no other thread can widen again (see platform::exit_now).
  [[noreturn]] void put_back_and_end() noexcept;

 private:
  platform::Status put_back_locked();
  mutable std::mutex mutex_;
  const eclitem* item_ = nullptr;  // the widened item, while widened
  TrimWidening widening_;
  std::string note_path_;
};

// How an item ended.
enum class ItemEnd {
  encoded,       // both passes ran and the output passed its check
  no_source,     // name= is empty: nothing was run
  not_widened,   // the script's trim could not be widened: nothing was run
  start_failed,  // the encoder could not be started
  pass_failed,   // a pass ended badly
  not_put_back,  // the widened trim could not be put back
  output_bad,    // the output failed its check
  interrupted,   // a stop came before the item was whole
  declined,      // the front end ran no pass (the window after an error)
};

struct ItemOutcome {
  ItemEnd end = ItemEnd::encoded;
  std::string reason;                        // a sentence for the user; empty when encoded
  std::string detail;                        // the bare error behind `reason`, where there is one
  std::optional<TrimWidening> left_widened;  // not_put_back: what the script holds
  bool encoder_started = false;              // at least one pass ran
  std::vector<std::string> last_lines;       // the encoder's, when its output was read
  // A short item (encode_last below 10) that passed by the placeholder rule:
  // what its encoder did ("pass 1 ended with exit code 1; an empty
  // placeholder was written"); empty when its passes ran well and wrote it.
  std::string placeholder;
  // What was done beyond two plain passes (a chunked item: its chunks, an
  // encode done again); empty for a whole item.
  std::string done;
  bool ok() const { return end == ItemEnd::encoded; }
};

// What the front end shows and decides while the engine runs an item; all
// calls come on the engine's thread.
class ItemObserver {
 public:
  virtual ~ItemObserver() = default;
  // The encoder path and options for the pass's line, read just before it is built.
  virtual EncoderTexts encoder_texts() = 0;
  // The line is built; false: the pass is not run.
  virtual bool pass_starting(int pass, const CommandLine& line) = 0;
  virtual void start_failed(const CommandLine& /*line*/, const platform::Status& /*error*/) {}
  // Something the user should know of the item that does not stop it.
  virtual void item_note(const std::string& /*text*/) {}
  // The encoder's output as it comes (only when the setup reads it).
  virtual void encoder_output(std::string_view /*chunk*/) {}
  virtual void frame_reached(std::int64_t /*frame*/) {}
  // `problem` is empty when the encoder ended well.
  virtual void pass_ended(int /*pass*/, const std::string& /*problem*/) {}
};

struct ItemSetup {
  int id = 1;                        // the item's number, for the registry
  std::string pass_log;              // the -passlogfile of both passes
  std::string note_path;             // where the widening is noted; empty: nowhere
  bool read_output = false;          // capture the encoder's output (progress, last lines)
  bool stop_at_failed_pass = false;  // otherwise pass 2 runs after a failed pass 1
  std::string done_folder;  // where a finished output is recorded (done_record.h); empty: nowhere
};

// Why an item ended before its first pass.
struct ItemStartProblem {
  ItemEnd end;
  std::string reason;
  std::string detail;
};

// The start every item shares, whole or in chunks: a source named, its
// resume record forgotten, the script widened (`note` tells what was left
// alone). Empty when the passes may run.
std::optional<ItemStartProblem> begin_item(const eclitem& item, const std::string& done_folder,
                                           const std::string& note_path, WidenedTrim& trim,
                                           const std::function<void(const std::string&)>& note);

class ItemEngine {
 public:
  ItemEngine(const eclitem& item, ItemSetup setup, EncoderRegistry& registry, WidenedTrim& trim,
             ItemObserver& observer);
  ItemOutcome run();

 private:
  using Passes = std::array<std::optional<EncoderOutcome>, 2>;

  bool run_pass(int pass);  // false: no further pass
  void end_passes();
  void put_back_trim();
  void make_placeholder_noted();
  void record_finished();
  void finish(ItemEnd end, std::string reason, std::string detail = {});
  void feed(std::string_view chunk);

  const eclitem& item_;
  const ItemSetup setup_;
  EncoderRegistry& registry_;
  WidenedTrim& trim_;
  ItemObserver& observer_;
  EncoderOutput output_;
  Passes passes_;
  ItemOutcome outcome_;
  bool ended_ = false;        // outcome_ holds the end
  bool interrupted_ = false;  // a stop came before the item was whole
  bool declined_ = false;     // the front end ran a pass not
};

// How a pass ended, as kobl-batch says it: "mencoder ended with exit code 1".
std::string pass_problem(const platform::ProcessEnd& end);

}  // namespace kobl
