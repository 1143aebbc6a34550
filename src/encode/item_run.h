#pragma once
// One item from start to end, the same for the window and for kobl-batch,
// whole or cut into chunks (a whole item is the one-range case): the trim
// widened with its note, pass 1 of every range, each chunk's share of the
// item's bits from the pass-1 logs, pass 2 of every range, the join and its
// buffer check for chunks, the trim put back, the output checked, the
// finished output recorded, and one outcome with its reason.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "encode/build_command.h"
#include "encode/chunk/chunk_plan.h"
#include "encode/chunk/pass_log_shares.h"
#include "encode/chunk_lines.h"
#include "encode/encoder_output.h"
#include "encode/encoder_registry.h"
#include "encode/range_pass.h"
#include "encode/trim_guard.h"
#include "encode/worker_pool.h"
#include "jobs/eclitem.h"

namespace kobl {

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

// What pass 1 of an item found: what --fit shares a size by.
struct PassOneFindings {
  std::int64_t frames = 0;
  double complexity = 0;  // the sum over its frames of bits times quantiser
  double frame_rate = 0;  // pictures a second, as pass 1's stream says
  double most_bits = 0;   // what it can use at all, at the encoder's lowest quantiser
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
  std::optional<PassOneFindings> pass_one;  // ItemPasses::first, when it ended well
  bool ok() const { return end == ItemEnd::encoded; }
};

// A pass of a range about to start. `chunk` counts from 1; 0 is the whole
// item. `shown` is the line as logged: for a chunk with a decoder, the
// decoder's line, " & ", the encoder's.
struct PassStart {
  int pass = 1;
  int chunk = 0;
  std::int64_t frames = 0;
  const CommandLine& line;
  std::string shown;
};

// What the front end shows and decides while an item runs. Calls for a
// whole item come on the run's thread; a chunked item's from its chunks'
// workers, several at once.
class ItemObserver {
 public:
  virtual ~ItemObserver() = default;
  // The encoder path and options for the pass's line, read just before it is built.
  virtual EncoderTexts encoder_texts() = 0;
  // The line is built; false: the pass is not run (a whole item's only).
  virtual bool pass_starting(const PassStart& start) = 0;
  virtual void start_failed(const CommandLine& /*line*/, const platform::Status& /*error*/) {}
  // Something the user should know of the item that does not stop it.
  virtual void item_note(const std::string& /*text*/) {}
  // The encoder's output as it comes (only when the setup reads it).
  virtual void encoder_output(int /*chunk*/, std::string_view /*text*/) {}
  virtual void frame_reached(int /*chunk*/, std::int64_t /*frame*/) {}
  // `problem` is empty when the encoder ended well.
  virtual void pass_ended(int /*pass*/, int /*chunk*/, const std::string& /*problem*/) {}
};

// One step of a chunked item run on its own, so that a scheduler can spread
// one item's chunks over machines: pass 1 of a chunk; pass 2 of a chunk,
// once every chunk's pass 1 has ended well; the join of every chunk.
struct ChunkStage {
  enum class Step { pass1, pass2, join };
  Step step = Step::pass1;
  int chunk = 0;  // from 1; 0 for the join
};

// Which passes a run does. Pass 1 alone leaves the item's pass logs for a
// later run of pass 2 alone, so that every item's pass 1 can be read before
// any pass 2 is given its rate.
enum class ItemPasses { both, first, second };

struct ItemSetup {
  int id = 1;                        // the item's number, for the registry
  std::string pass_log;              // the -passlogfile of a whole item's passes
  std::string note_path;             // where the widening is noted; empty: nowhere
  bool read_output = false;          // capture the encoder's output (progress, last lines)
  bool stop_at_failed_pass = false;  // otherwise pass 2 runs after a failed pass 1
  std::string done_folder;  // where a finished output is recorded (done_record.h); empty: nowhere
  // Two or more: the item's chunks. None or one: the item whole.
  std::vector<chunk::FrameRange> ranges;
  std::string ffmpeg;               // the decoder, for chunks of sources that are no script
  std::string ffprobe;              // tells where the encoder's own seek is exact; empty: never
  WorkerPool* workers = nullptr;    // the batch's; null: every pass on the run's own thread
  std::int64_t order = 0;           // the item's place in the batch, for the workers
  std::optional<ChunkStage> stage;  // empty: every step in this run
  ItemPasses passes = ItemPasses::both;
};

// The registry's id of a chunk's encoder or decoder: negative, apart from
// the items' own numbers.
int chunk_process_id(int item, int chunk, bool decoder);

class ItemRun {
 public:
  ItemRun(const eclitem& item, ItemSetup setup, EncoderRegistry& registry, WidenedTrim& trim,
          ItemObserver& observer);
  ItemOutcome run();

 private:
  using Shares = std::vector<std::optional<std::int64_t>>;

  bool chunked() const { return setup_.ranges.size() > 1; }
  void own_chunks();
  void run_steps();
  void run_whole();
  void run_tasks(std::vector<WorkerPool::Task> tasks);
  bool run_whole_pass(int pass);  // false: no further pass
  void run_stage(ChunkStage::Step step);
  bool stage_can_run();
  void choose_seek();
  std::string prepare_source(std::size_t index) const;
  // The chunk's processes, or why its line cannot be made.
  std::variant<PassProcesses, std::string> chunk_processes(std::size_t index,
                                                           const ChunkPass& pass);
  std::string pass_log_written(std::size_t index) const;
  bool run_chunk_pass(int pass, const Shares& shares);
  PassVerdict run_chunk(std::size_t index, const ChunkPass& pass);
  bool take(const std::vector<PassVerdict>& verdicts);
  bool chunks_ready();
  // In a stage, every chunk's pass-1 log must be read: each stage must
  // find the same shares.
  Shares pass_two_shares();
  std::variant<chunk::Complexities, std::string> read_pass_log(std::size_t index) const;
  void tell_rates(const Shares& shares);
  bool join();
  void check_buffer(const Shares& shares);
  void remove_chunk_files(bool keep_pass_logs);
  void remove_stage_files();
  void remove_run_files();
  void end_item();
  void end_first_pass();
  std::variant<PassOneFindings, std::string> read_pass_one() const;
  void put_back_trim();
  void check_output();
  void make_placeholder_noted();
  void record_finished();
  // False when an earlier end stands.
  bool finish(ItemEnd end, std::string reason, std::string detail = {});

  const eclitem& item_;
  const ItemSetup setup_;
  EncoderRegistry& registry_;
  WidenedTrim& trim_;
  ItemObserver& observer_;
  EncoderOutput output_;                                 // a whole item's, across both passes
  std::array<std::optional<EncoderOutcome>, 2> passes_;  // a whole item's
  std::string_view encoder_ = "mencoder";                // what ran them, for the texts
  ChunkSeek seek_;
  std::optional<double> seek_rate_;  // ChunkSeek::encoder: the source's frame rate
  std::vector<ChunkFiles> files_;
  std::vector<std::size_t> own_;  // the chunks this run encodes: all, or a stage's one
  std::vector<char> spoiled_;     // a chunk's encode in this run did not end well (one writer each)
  std::atomic<bool> failed_{false};  // a chunk failed: no further chunk starts
  ItemOutcome outcome_;
  bool ended_ = false;           // outcome_ holds the end
  bool interrupted_ = false;     // a stop came before the item was whole
  bool declined_ = false;        // the front end ran a pass not
  bool output_touched_ = false;  // an encoder or the join wrote the item's output
};

}  // namespace kobl
