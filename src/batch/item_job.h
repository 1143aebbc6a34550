#pragma once
// One item on a thread of its own: the shared item engine, with its passes
// told to the runner as events and the encoder's output kept in a log.

#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "batch/events.h"
#include "encode/build_command.h"
#include "encode/encoder_registry.h"
#include "encode/item_run.h"
#include "encode/run_lock.h"
#include "jobs/eclitem.h"

namespace kobl::batch {

struct RunConfig {
  EncoderTexts texts;          // e_menc, filter, libav for every line
  bool own_pass_logs = false;  // kobl-<item>.log in place of the shared kobl.log
  std::string log_dir;         // empty: the encoder's output is not kept
  std::string note_folder;     // where widened scripts are noted; empty: nowhere
  // --chunks: 0 for one chunk per processor; empty: every item whole.
  std::optional<int> chunks;
  int processors = 1;
  std::string ffmpeg;               // the decoder for chunks of sources that are no script
  std::string ffprobe;              // tells which sources the encoder may seek in; empty: none
  bool named_pipes = false;         // the system can hand a decoder's frames to the encoder
  std::optional<ChunkStage> stage;  // --stage: one step of the one item's chunks
};

// Whether the item's chunks need the decoder and its pipe: only mencoder
// does, for a source that is no script.
bool cut_by_decoder(const eclitem& item, const RunConfig& config);
// The frame ranges of an item under `config`: none when it is encoded whole
// (no --chunks, too short, or a source this system cannot cut).
std::vector<chunk::FrameRange> chunk_ranges(const eclitem& item, const RunConfig& config);
// Why a --stage cannot cut `item`; empty when it can.
std::optional<std::string> uncuttable_reason(const eclitem& item, const RunConfig& config);

class ItemJob : private ItemObserver {
 public:
  // With `workers`, each encoder of the item runs on one of them (a whole
  // item on one for both passes); `order` ranks the item's tasks.
  ItemJob(const eclitem& item, int number, const RunConfig& config, EncoderRegistry& registry,
          EventQueue& events, WorkerPool* workers = nullptr, std::int64_t order = 0,
          ItemPasses passes = ItemPasses::both);
  // Ends by posting ItemFinished, whatever happened; every PassStarted it
  // posted has had its PassEnded by then.
  void run();

 private:
  EncoderTexts encoder_texts() override { return config_.texts; }
  bool pass_starting(const PassStart& start) override;
  void start_failed(const CommandLine& line, const platform::Status& error) override;
  void encoder_output(int chunk, std::string_view text) override;
  void item_note(const std::string& text) override { events_.post(Note{text}); }
  void frame_reached(int chunk, std::int64_t frame) override;
  void pass_ended(int pass, int chunk, const std::string& problem) override;
  void end_open_pass(const std::string& problem);

  // False, with the item failed, when another run holds the item or its chunk.
  bool lock_runs();
  bool take_lock(std::optional<platform::FileLock>& lock, const std::string& path, LockUse use,
                 const std::string& what);
  void release_locks();
  bool keeps_pass_log() const;
  void finish(TimePoint start);

  ItemOutcome run_item(std::vector<chunk::FrameRange> ranges);
  void take(const ItemOutcome& outcome);
  void fail(const std::string& reason);
  void open_log();
  void write_log(std::string_view text);
  std::string pass_log() const;
  bool chunk_pass_stage() const;
  bool stage_step(ChunkStage::Step step) const;
  std::string note_path() const;
  int number() const { return finished_.result.info.number; }

  const eclitem& item_;
  const RunConfig& config_;
  EncoderRegistry& registry_;
  EventQueue& events_;
  ItemFinished finished_;
  WorkerPool* workers_;
  std::int64_t order_;
  ItemPasses passes_;
  std::mutex log_mutex_;  // the chunks of an item write the log from their threads
  std::optional<std::ofstream> log_;
  bool log_at_line_start_ = true;
  int open_pass_ = 0;  // a pass told as started and not yet as ended
  int last_chunk_logged_ = 0;
  std::optional<platform::FileLock> item_lock_, chunk_lock_, output_lock_;
  LockUse item_lock_use_ = LockUse::sole;
};

}  // namespace kobl::batch
