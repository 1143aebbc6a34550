#pragma once
// One item cut into chunks that are encoded side by side: the trim widened,
// pass 1 of every chunk, each chunk's share of the item's bits from the
// pass-1 logs, pass 2 of every chunk, the join and its buffer check, the
// trim put back, the output checked as a whole item's, and the chunks'
// files removed whatever happened.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "encode/chunk_lines.h"
#include "encode/item_engine.h"
#include "encode/slot_pool.h"

namespace kobl {

// What the front end shows; calls come from the chunks' threads, several at
// once. Chunks count from 1.
class ChunkObserver {
 public:
  virtual ~ChunkObserver() = default;
  virtual EncoderTexts encoder_texts() = 0;
  // `shown` is the line as logged: the decoder's line, " & ", the encoder's.
  virtual void chunk_pass_starting(int pass, int chunk, std::int64_t frames,
                                   const std::string& shown) = 0;
  virtual void chunk_output(int chunk, std::string_view text) = 0;
  virtual void chunk_frame_reached(int chunk, std::int64_t frame) = 0;
  // `problem` is empty when the chunk's pass ended well.
  virtual void chunk_pass_ended(int pass, int chunk, const std::string& problem) = 0;
  virtual void item_note(const std::string& text) = 0;
};

// One step of a chunked item run on its own, so that a scheduler can spread
// one item's chunks over machines: pass 1 of a chunk; pass 2 of a chunk,
// once every chunk's pass 1 has ended well; the join of every chunk.
struct ChunkStage {
  enum class Step { pass1, pass2, join };
  Step step = Step::pass1;
  int chunk = 0;  // from 1; 0 for the join
};

struct ChunkSetup {
  int id = 1;                             // the item's number
  std::vector<chunk::FrameRange> ranges;  // at least two
  std::string ffmpeg;                     // the decoder, for sources that are no script
  std::string ffprobe;              // tells where the encoder's own seek is exact; empty: never
  std::string note_path;            // where the widening is noted; empty: nowhere
  std::string done_folder;          // where a finished output is recorded; empty: nowhere
  SlotPool* slots = nullptr;        // the batch's; null: no limit
  std::int64_t order = 0;           // the item's place in the batch, for the slots
  std::optional<ChunkStage> stage;  // empty: every step in this run
};

// The registry's id of a chunk's encoder or decoder: negative, apart from
// the items' own numbers.
int chunk_process_id(int item, int chunk, bool decoder);

class ChunkedItem {
 public:
  ChunkedItem(const eclitem& item, ChunkSetup setup, EncoderRegistry& registry, WidenedTrim& trim,
              ChunkObserver& observer);
  // The outcome's `done` says what was done beyond plain passes.
  ItemOutcome run();

 private:
  struct PassResult {
    bool ok = false;
    bool started = false;  // its encoder ran
    bool interrupted = false;
    bool skipped = false;  // another chunk had failed before it began
    bool start_failed = false;
    std::string problem;
    std::vector<std::string> last_lines;
  };
  using Shares = std::vector<std::optional<std::int64_t>>;

  void run_steps();
  void choose_seek();
  void run_stage(ChunkStage::Step step);
  bool stage_can_run();
  bool prepare_sources();
  bool run_pass(int pass, const Shares& shares);
  bool chunks_ready();
  // With a ticket, the slot is waited for in the line place it holds.
  PassResult run_chunk(std::size_t index, const ChunkPass& pass,
                       const std::optional<SlotPool::Ticket>& ticket = std::nullopt);
  std::int64_t slot_order(std::size_t index) const;
  PassResult judge(std::size_t index, const EncoderOutcome& encoded,
                   const std::optional<EncoderOutcome>& decoded, const EncoderOutput& encoder_lines,
                   const EncoderOutput& decoder_lines) const;
  bool take(const std::vector<PassResult>& results);
  // In a stage, every chunk's pass-1 log must be read: each stage must
  // find the same shares.
  Shares pass_two_shares();
  void tell_rates(const Shares& shares);
  bool join();
  void check_buffer(const Shares& shares);
  void remove_chunk_files();
  void remove_stage_files();
  void remove_run_files();
  void end_item();
  void finish(ItemEnd end, std::string reason, std::vector<std::string> last_lines = {});

  const eclitem& item_;
  const ChunkSetup setup_;
  EncoderRegistry& registry_;
  WidenedTrim& trim_;
  ChunkObserver& observer_;
  ChunkSeek seek_;
  std::optional<double> seek_rate_;  // ChunkSeek::encoder: the source's frame rate
  std::vector<ChunkFiles> files_;
  std::vector<std::size_t> own_;  // the chunks this run encodes: all, or a stage's one
  std::vector<char> spoiled_;     // a chunk's encode in this run did not end well (one writer each)
  std::atomic<bool> failed_{false};  // a chunk failed: no further chunk starts
  ItemOutcome outcome_;
  bool ended_ = false;
  bool interrupted_ = false;
  bool output_touched_ = false;  // the join wrote the item's output
};

}  // namespace kobl
