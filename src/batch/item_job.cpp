#include "batch/item_job.h"

#include "batch/encode_adapter.h"
#include "encode/encoder_command.h"
#include "encode/file_names.h"

namespace kobl::batch {

bool cut_by_decoder(const eclitem& item, const RunConfig& config) {
  return chunk_seek(item) == ChunkSeek::decoder && !is_ffmpeg_program(config.texts.e_menc);
}

std::vector<chunk::FrameRange> chunk_ranges(const eclitem& item, const RunConfig& config) {
  if (!config.chunks) return {};
  if (cut_by_decoder(item, config) && !config.named_pipes) return {};
  const std::int64_t frames = static_cast<std::int64_t>(item.encode_last) + item.bframes;
  const int count =
      *config.chunks > 0 ? *config.chunks : chunk::auto_chunk_count(frames, config.processors);
  auto ranges = chunk::cut_ranges(frames, count);
  if (ranges.size() < 2) ranges.clear();
  return ranges;
}

std::optional<std::string> uncuttable_reason(const eclitem& item, const RunConfig& config) {
  if (!chunk_ranges(item, config).empty()) return std::nullopt;
  if (cut_by_decoder(item, config) && !config.named_pipes)
    return "this system cannot hand a decoder's frames to the encoder, so " + item.vid_file +
           " cannot be encoded in chunks: encode the item whole, without --stage";
  return "the item has " +
         std::to_string(static_cast<std::int64_t>(item.encode_last) + item.bframes) +
         " frames, too few to cut into chunks of at least " +
         std::to_string(chunk::minimum_chunk_frames) + " frames: encode it whole, without --stage";
}

ItemJob::ItemJob(const eclitem& item, int number, const RunConfig& config,
                 EncoderRegistry& registry, EventQueue& events, WorkerPool* workers,
                 std::int64_t order, ItemPasses passes)
    : item_(item),
      config_(config),
      registry_(registry),
      events_(events),
      workers_(workers),
      order_(order),
      passes_(passes) {
  finished_.result.info = {number, item.name, item.vid_file,
                           static_cast<std::int64_t>(item.encode_last) + item.bframes};
}

void ItemJob::run() {
  const auto start = Clock::now();
  try {
    open_log();
    if (!lock_runs()) return finish(start);
    auto ranges = chunk_ranges(item_, config_);
    // The encoder would be told to write to "", and an empty source is told first.
    if (!item_.name.empty() && item_.vid_file.empty())
      fail("the item names no output (vid_file1= or vid_file=)");
    else if (config_.stage && ranges.empty())
      fail(*uncuttable_reason(item_, config_));
    else
      take(run_item(std::move(ranges)));
    // Only a pass 1 that ended well leaves a log for pass 2.
    if (stage_step(ChunkStage::Step::pass1) && finished_.result.outcome != Outcome::ok)
      remove_pass_log(pass_log());
  } catch (const std::exception& error) {
    fail(error.what());
  }
  release_locks();
  finish(start);
}

void ItemJob::finish(TimePoint start) {
  const std::string encoder(encoder_name(config_.texts.e_menc));
  end_open_pass(finished_.result.outcome == Outcome::interrupted
                    ? "stopped before " + encoder + " started"
                    : finished_.result.reason);
  finished_.result.time = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start);
  events_.post(std::move(finished_));
}

ItemOutcome ItemJob::run_item(std::vector<chunk::FrameRange> ranges) {
  ItemSetup setup;
  setup.id = number();
  setup.pass_log = pass_log();
  setup.note_path = note_path();
  setup.read_output = true;
  setup.stop_at_failed_pass = true;
  setup.done_folder = ".";
  setup.ranges = std::move(ranges);
  setup.ffmpeg = config_.ffmpeg;
  setup.ffprobe = config_.ffprobe;
  setup.workers = workers_;
  setup.order = order_;
  setup.stage = config_.stage;
  setup.passes = passes_;
  WidenedTrim trim;
  return ItemRun(item_, setup, registry_, trim, *this).run();
}

// A chunk's pass is told with its chunk and frames; the log keeps the
// chunks apart by lines that say whose the next bytes are.
bool ItemJob::pass_starting(const PassStart& start) {
  events_.post(PassStarted{number(), start.pass, start.shown, start.chunk,
                           start.chunk > 0 ? start.frames : 0});
  std::lock_guard lock(log_mutex_);
  if (start.chunk == 0) open_pass_ = start.pass;
  const std::string whose = start.chunk > 0 ? "chunk " + std::to_string(start.chunk) + " " : "";
  write_log(std::string(log_at_line_start_ ? "" : "\n") + "== " + whose + "pass " +
            std::to_string(start.pass) + ": " + start.shown + "\n");
  return true;
}

void ItemJob::encoder_output(int chunk, std::string_view text) {
  std::lock_guard lock(log_mutex_);
  if (!log_ || text.empty()) return;
  if (chunk > 0 && chunk != last_chunk_logged_)
    write_log(std::string(log_at_line_start_ ? "" : "\n") + "== chunk " + std::to_string(chunk) +
              ":\n");
  last_chunk_logged_ = chunk;
  write_log(text);
}

void ItemJob::frame_reached(int chunk, std::int64_t frame) {
  events_.post_frame(FrameReached{number(), frame, chunk});
}

void ItemJob::start_failed(const CommandLine& line, const platform::Status& error) {
  end_open_pass(std::string(encoder_name(line.arguments.at(0))) +
                " could not be started: " + error.reason());
}

void ItemJob::pass_ended(int pass, int chunk, const std::string& problem) {
  events_.post(PassEnded{number(), pass, problem, chunk});
  if (chunk == 0) open_pass_ = 0;
}

// A pass whose encoder never ran (it could not be started, a stop came
// first, an error) ends here, so that no reader waits for its end.
void ItemJob::end_open_pass(const std::string& problem) {
  if (open_pass_ == 0) return;
  pass_ended(
      open_pass_, 0,
      problem.empty() ? std::string(encoder_name(config_.texts.e_menc)) + " did not run" : problem);
}

void ItemJob::take(const ItemOutcome& outcome) {
  ItemResult& result = finished_.result;
  finished_.encoder_started = outcome.encoder_started;
  finished_.start_failed = outcome.end == ItemEnd::start_failed;
  result.last_lines = outcome.last_lines;
  result.done = outcome.done;
  finished_.pass_one = outcome.pass_one;
  if (outcome.end == ItemEnd::interrupted) {
    result.outcome = Outcome::interrupted;
  } else if (!outcome.ok()) {
    result.outcome = Outcome::failed;
    result.reason = outcome.reason;
  } else if (!outcome.placeholder.empty()) {
    result.outcome = Outcome::placeholder;
    result.reason = outcome.placeholder;
  } else {
    result.outcome = Outcome::ok;
  }
}

void ItemJob::fail(const std::string& reason) {
  finished_.result.outcome = Outcome::failed;
  finished_.result.reason = reason;
}

// The item's own pass log stands for every run of the item: another batch
// in this folder (on this machine or another that shares it) may hold it.
// Stages of its chunks share it; a chunk's pass 1 holds its pass log alone,
// its pass 2 shares it with the other chunks' pass 2, and both hold the
// chunk's output alone.
bool ItemJob::lock_runs() {
  if (!config_.own_pass_logs) return true;
  // The lock would make an empty log that a later pass 2 took for pass 1's.
  if (stage_step(ChunkStage::Step::pass2) && !platform::file_exists(pass_log())) {
    fail("the pass-1 log " + pass_log() + " is missing: pass 1 of chunk " +
         std::to_string(config_.stage->chunk) + " must have ended well first (--stage pass1)");
    return false;
  }
  if (passes_ == ItemPasses::second && chunk_ranges(item_, config_).empty() &&
      !platform::file_exists(pass_log())) {
    fail("the pass-1 log " + pass_log() + " is missing: pass 2 cannot run without it");
    return false;
  }
  item_lock_use_ = chunk_pass_stage() ? LockUse::shared : LockUse::sole;
  if (!take_lock(item_lock_, files::item_pass_log(number()), item_lock_use_, "this item"))
    return false;
  if (!chunk_pass_stage()) return true;
  const LockUse log_use = stage_step(ChunkStage::Step::pass1) ? LockUse::sole : LockUse::shared;
  return take_lock(chunk_lock_, pass_log(), log_use, "this item") &&
         take_lock(output_lock_, files::chunk_output(item_.vid_file, config_.stage->chunk),
                   LockUse::sole, "this item");
}

bool ItemJob::take_lock(std::optional<platform::FileLock>& lock, const std::string& path,
                        LockUse use, const std::string& what) {
  auto taken = lock_run(path, use, what);
  if (auto* refused = std::get_if<std::string>(&taken)) {
    fail(*refused);
    return false;
  }
  lock.emplace(std::move(std::get<platform::FileLock>(taken)));
  return true;
}

// No lock file stays once the item has ended, whatever the end; one that
// other stages still share stays to them. A chunk's pass log is no lock
// file: the stages after it read it.
void ItemJob::release_locks() {
  // The lock made the chunk's output; one that no encoder wrote goes.
  const std::string output =
      config_.stage ? files::chunk_output(item_.vid_file, config_.stage->chunk) : std::string();
  if (output_lock_ && platform::file_size(output).value_or(1) == 0) output_lock_->remove(output);
  output_lock_.reset();
  chunk_lock_.reset();
  if (!item_lock_) return;
  const std::string path = files::item_pass_log(number());
  if (item_lock_use_ == LockUse::shared) {
    item_lock_.reset();
    item_lock_ = platform::FileLock::try_lock(path);
  }
  if (item_lock_ && !keeps_pass_log()) {
    item_lock_->remove(path);
    // ffmpeg's pass log of a whole item's run, held by the same lock.
    static_cast<void>(platform::remove_file(ffmpeg_pass_log_file(path)));
  }
  item_lock_.reset();
}

// A whole item's pass 1 run alone leaves its log, the lock's own file, to
// its pass 2.
bool ItemJob::keeps_pass_log() const {
  return passes_ == ItemPasses::first && finished_.result.outcome == Outcome::ok &&
         chunk_ranges(item_, config_).empty();
}

std::string ItemJob::note_path() const {
  if (config_.note_folder.empty()) return {};
  return config_.note_folder + std::string(platform::path_separator()) +
         widening_note_name(number());
}

// A chunk's stage holds its chunk's pass log, so that the same chunk is not
// encoded twice at once; every other run the item's own.
std::string ItemJob::pass_log() const {
  if (!config_.own_pass_logs) return files::shared_pass_log;
  if (chunk_pass_stage()) return files::chunk_pass_log(number(), config_.stage->chunk);
  return files::item_pass_log(number());
}

bool ItemJob::chunk_pass_stage() const {
  return stage_step(ChunkStage::Step::pass1) || stage_step(ChunkStage::Step::pass2);
}

bool ItemJob::stage_step(ChunkStage::Step step) const {
  return config_.stage && config_.stage->step == step;
}

// --log-dir: the whole output of both passes, as the encoder wrote it.
void ItemJob::open_log() {
  if (config_.log_dir.empty()) return;
  const std::string path = files::item_output_log(config_.log_dir, number());
  // Pass 2 run alone follows what its pass 1 wrote.
  log_.emplace(
      path, std::ios::binary | (passes_ == ItemPasses::second ? std::ios::app : std::ios::trunc));
  if (!*log_) {
    log_.reset();
    events_.post(Note{"cannot write the log " + path + "; the item goes on without it"});
  }
}

void ItemJob::write_log(std::string_view text) {
  if (!log_) return;
  if (text.empty()) return;
  log_->write(text.data(), static_cast<std::streamsize>(text.size()));
  log_at_line_start_ = text.back() == '\n';
  if (log_->flush()) return;
  log_.reset();
  events_.post(
      Note{"the log of item " + std::to_string(number()) + " could not be written in full"});
}

}  // namespace kobl::batch
