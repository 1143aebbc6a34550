#include "encode/item_run.h"

#include <cmath>
#include <exception>
#include <utility>

#include "encode/chunk/mpeg2_stream.h"
#include "encode/chunk/pass_log_shares.h"
#include "encode/chunk/stream_join.h"
#include "encode/chunk/vbv_check.h"
#include "encode/done_record.h"
#include "encode/encoder_command.h"
#include "encode/end_text.h"
#include "encode/output_check.h"
#include "encode/run_lock.h"

namespace kobl {

namespace {

// A re-encode starts a little below what the chunk before leaves.
constexpr double occupancy_margin = 0.02;
constexpr double lowest_occupancy = 0.05;

constexpr std::size_t read_block = std::size_t{1} << 20;

std::optional<std::string> read_whole(const std::string& path) {
  std::string text;
  const platform::Status read = platform::read_blocks(
      path, read_block, [&](const char* data, std::size_t size) { text.append(data, size); });
  if (!read) return std::nullopt;
  return text;
}

std::string decimal(double value) {
  char text[16];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

PassEnds ends_of(const std::array<std::optional<EncoderOutcome>, 2>& passes) {
  PassEnds ends;
  for (std::size_t k = 0; k < passes.size(); ++k)
    if (passes[k] && passes[k]->started) ends[k] = passes[k]->end;
  return ends;
}

}  // namespace

int chunk_process_id(int item, int chunk, bool decoder) {
  return -(item * 100000 + chunk * 2 + (decoder ? 1 : 0));
}

ItemRun::ItemRun(const eclitem& item, ItemSetup setup, EncoderRegistry& registry, WidenedTrim& trim,
                 ItemObserver& observer)
    : item_(item),
      setup_(std::move(setup)),
      registry_(registry),
      trim_(trim),
      observer_(observer),
      seek_(chunk_seek(item)) {
  if (chunked()) own_chunks();
}

void ItemRun::own_chunks() {
  // ffmpeg cuts any source by frame number itself: no decoder, no script.
  if (is_ffmpeg_program(observer_.encoder_texts().e_menc)) seek_ = ChunkSeek::ffmpeg;
  for (std::size_t k = 0; k < setup_.ranges.size(); ++k)
    files_.push_back(chunk_files(item_, setup_.id, static_cast<int>(k + 1), seek_));
  spoiled_.assign(files_.size(), 0);
  const std::string count = std::to_string(setup_.ranges.size()) + " chunks";
  outcome_.done = count;
  const auto& stage = setup_.stage;
  if (!stage || stage->step == ChunkStage::Step::join) {
    for (std::size_t k = 0; k < files_.size(); ++k) own_.push_back(k);
    return;
  }
  const int pass = stage->step == ChunkStage::Step::pass1 ? 1 : 2;
  if (stage->chunk >= 1 && stage->chunk <= static_cast<int>(files_.size()))
    own_.push_back(static_cast<std::size_t>(stage->chunk - 1));
  outcome_.done =
      "pass " + std::to_string(pass) + " of chunk " + std::to_string(stage->chunk) + " of " + count;
}

// The start every item shares: a source named, its resume record
// forgotten, the script widened; then its steps, and its end whatever
// happened.
ItemOutcome ItemRun::run() {
  if (setup_.stage && !stage_can_run()) return outcome_;
  if (item_.name.empty()) {
    finish(ItemEnd::no_source, "the item names no source (name=)");
    return outcome_;
  }
  // Until this run has finished it again, the output is not finished.
  if (!setup_.done_folder.empty()) forget_done(setup_.done_folder, item_.vid_file);
  if (const auto left_alone = script_left_alone(item_.name)) observer_.item_note(*left_alone);
  try {
    trim_.widen(item_, setup_.note_path);
  } catch (const script_write_error& error) {  // its text names the script already
    finish(ItemEnd::not_widened, error.what(), error.what());
    return outcome_;
  } catch (const std::exception& error) {
    finish(ItemEnd::not_widened,
           "the trim of " + item_.name + " cannot be widened: " + error.what(), error.what());
    return outcome_;
  }
  try {
    run_steps();
  } catch (...) {
    remove_run_files();
    trim_.put_back_now();
    throw;
  }
  end_item();
  return outcome_;
}

void ItemRun::run_steps() {
  if (!chunked()) return run_whole();
  choose_seek();
  if (setup_.stage) return run_stage(setup_.stage->step);
  if (setup_.passes != ItemPasses::second && !run_chunk_pass(1, {})) return;
  if (setup_.passes == ItemPasses::first) return;
  const Shares shares = pass_two_shares();
  if (ended_) return;
  tell_rates(shares);
  if (run_chunk_pass(2, shares) && join()) check_buffer(shares);
}

// A whole item holds one worker for both passes.
void ItemRun::run_whole() {
  const int first = setup_.passes == ItemPasses::second ? 2 : 1;
  const int last = setup_.passes == ItemPasses::first ? 1 : 2;
  const auto passes = [this, first, last] {
    for (int pass = first; pass <= last && run_whole_pass(pass); ++pass) {
    }
  };
  std::exception_ptr thrown;
  run_tasks({{setup_.order * orders_per_item,
              [&] {
                try {
                  passes();
                } catch (...) {
                  thrown = std::current_exception();
                }
              },
              [this](const std::string& why) {
                finish(ItemEnd::pass_failed, "the item could not be run: " + why);
              }}});
  if (thrown) std::rethrow_exception(thrown);
}

// The batch's workers take the tasks; without them this thread runs each.
void ItemRun::run_tasks(std::vector<WorkerPool::Task> tasks) {
  if (setup_.workers != nullptr) return setup_.workers->run_all(std::move(tasks));
  for (auto& task : tasks) task.run();
}

bool ItemRun::run_whole_pass(int pass) {
  if (registry_.stopping()) return !(interrupted_ = true);
  auto command = encoder_command(item_, pass, observer_.encoder_texts(), setup_.pass_log);
  if (const auto* refused = std::get_if<std::string>(&command)) {
    finish(ItemEnd::pass_failed, *refused);
    return false;
  }
  const CommandLine& line = std::get<CommandLine>(command);
  encoder_ = encoder_name(line.arguments[0]);
  const std::int64_t frames = static_cast<std::int64_t>(item_.encode_last) + item_.bframes;
  if (!observer_.pass_starting({pass, 0, frames, line, line.log_text()})) {
    declined_ = true;
    return true;  // the front end decides for the next pass too
  }
  PassProcesses processes;
  processes.encoder = line;
  processes.encoder_id = setup_.id;
  processes.read_output = setup_.read_output;
  const PassVerdict verdict =
      run_range_pass(processes, registry_,
                     {[this](std::string_view text) { observer_.encoder_output(0, text); },
                      [this](std::int64_t frame) { observer_.frame_reached(0, frame); }},
                     output_);
  passes_[pass - 1] = verdict.encoder;
  if (verdict.interrupted && !verdict.started) return !(interrupted_ = true);
  if (verdict.encoder_unstartable) {
    observer_.start_failed(line, verdict.encoder.start_error);
    finish(ItemEnd::start_failed, verdict.problem);
    return !setup_.stop_at_failed_pass;
  }
  outcome_.encoder_started = output_touched_ = true;
  observer_.pass_ended(pass, 0, pass_problem(verdict.encoder.end, encoder_));
  if (verdict.interrupted) return !(interrupted_ = true);
  if (verdict.ok || !setup_.stop_at_failed_pass || is_placeholder_item(item_)) return true;
  finish(ItemEnd::pass_failed, verdict.problem);
  return false;
}

// Each stage is a run of its own, perhaps on another machine: what one
// leaves for the next is the chunks' pass logs and outputs.
void ItemRun::run_stage(ChunkStage::Step step) {
  switch (step) {
    case ChunkStage::Step::pass1: run_chunk_pass(1, {}); return;
    case ChunkStage::Step::pass2: {
      const Shares shares = pass_two_shares();
      if (!ended_ && run_chunk_pass(2, shares) && !shares.empty())
        outcome_.done += " at " + std::to_string(*shares[own_.front()]) + " kbit/s";
      return;
    }
    case ChunkStage::Step::join:
      if (chunks_ready()) {
        const Shares shares = pass_two_shares();
        tell_rates(shares);
        if (!ended_ && join()) check_buffer(shares);
      }
      return;
  }
}

// Decided before the script is touched. Widening a script around one chunk
// while another machine widens it around the next would leave the script
// as either found it.
bool ItemRun::stage_can_run() {
  if (chunk_seek(item_) == ChunkSeek::script) {
    finish(ItemEnd::pass_failed,
           "--stage cuts only items whose source is a video file: " + item_.name +
               " is an AviSynth script, whose trim is widened once around all chunks "
               "(encode it with --chunks in one run)");
    return false;
  }
  if (!own_.empty()) return true;
  outcome_.done += ": nothing to do, no chunk is shorter than " +
                   std::to_string(chunk::minimum_chunk_frames) + " frames";
  return false;
}

// The encoder's own seek where the source is proven to allow it: no decoder
// beside each encoder, decoding the source from its first frame. A probe
// that fails leaves the decoder, which is exact on every source.
void ItemRun::choose_seek() {
  if (seek_ != ChunkSeek::decoder || setup_.ffprobe.empty()) return;
  const auto probe = [&](std::vector<std::string> arguments) -> std::optional<std::string> {
    arguments.insert(arguments.begin(), {setup_.ffprobe, "-v", "error", "-hide_banner"});
    std::string text;
    const EncoderOutcome ran = run_encoder(command_from_arguments(std::move(arguments)).process(),
                                           registry_, chunk_process_id(setup_.id, 0, true),
                                           [&](std::string_view chunk) { text.append(chunk); });
    if (!ran.succeeded()) return std::nullopt;
    return text;
  };
  const auto facts = probe({"-select_streams", "v:0", "-show_entries",
                            "format=format_name:stream=codec_name,r_frame_rate,avg_frame_rate",
                            "-of", "default=nw=1", "file:" + item_.name});
  const auto codecs = facts ? probe({"-codecs"}) : std::nullopt;
  if (!codecs) return;
  seek_rate_ = encoder_seek_rate(*facts, *codecs);
  if (!seek_rate_) return;
  seek_ = ChunkSeek::encoder;
  for (std::size_t k = 0; k < files_.size(); ++k)
    files_[k] = chunk_files(item_, setup_.id, static_cast<int>(k + 1), seek_);
}

// A script of ours for an AviSynth item, else a pipe for the decoder; made
// as the chunk's pass begins, so that a batch of many chunks holds few.
// Why it cannot be made; empty when it is ready.
std::string ItemRun::prepare_source(std::size_t index) const {
  const std::string& source = files_[index].source;
  if (source.empty()) return {};
  platform::Status made;
  if (seek_ == ChunkSeek::decoder) {
    if (platform::file_exists(source)) return {};  // pass 1 made it
    made = platform::make_named_pipe(source);
  } else {
    const std::string text = chunk_script_text(item_.name, setup_.ranges[index]);
    if (text.empty()) return "the path of " + item_.name + " cannot be written in a script";
    made = platform::replace_text_file(source, text);
  }
  return made ? std::string() : "cannot make " + source + ": " + made.reason();
}

// Every chunk's pass as a task of the batch's workers, in the chunks' order.
bool ItemRun::run_chunk_pass(int pass, const Shares& shares) {
  std::vector<PassVerdict> verdicts(own_.size());
  std::vector<WorkerPool::Task> tasks;
  for (std::size_t n = 0; n < own_.size(); ++n) {
    const std::size_t k = own_[n];
    const ChunkPass chunk_pass{pass, shares.empty() ? std::nullopt : shares[k], std::nullopt,
                               seek_rate_};
    tasks.push_back(
        {setup_.order * orders_per_item + static_cast<std::int64_t>(k),
         [this, n, k, chunk_pass, &verdicts] { verdicts[n] = run_chunk(k, chunk_pass); },
         [this, n, k, &verdicts](const std::string& why) {
           verdicts[n].problem = "chunk " + std::to_string(k + 1) + ": could not be run: " + why;
           failed_ = true;
         }});
  }
  run_tasks(std::move(tasks));
  return take(verdicts);
}

// The first failure in chunk order is the item's reason; a stop outweighs it.
bool ItemRun::take(const std::vector<PassVerdict>& verdicts) {
  for (const auto& verdict : verdicts) {
    if (verdict.interrupted) interrupted_ = true;
    if (verdict.started) outcome_.encoder_started = true;
  }
  if (interrupted_) return false;
  for (const auto& verdict : verdicts)
    if (!verdict.ok && !verdict.problem.empty()) {
      if (finish(verdict.encoder_unstartable ? ItemEnd::start_failed : ItemEnd::pass_failed,
                 verdict.problem))
        outcome_.last_lines = verdict.last_lines;
      return false;
    }
  return true;
}

PassVerdict ItemRun::run_chunk(std::size_t index, const ChunkPass& pass) {
  PassVerdict verdict;
  if (registry_.stopping()) return verdict.interrupted = true, verdict;
  if (failed_) return verdict;  // another chunk failed before this one began
  if (verdict.problem = prepare_source(index); !verdict.problem.empty()) {
    spoiled_[index] = true;
    failed_ = true;
    return verdict;
  }
  const int chunk = static_cast<int>(index + 1);
  auto made = chunk_processes(index, pass);
  if (const auto* refused = std::get_if<std::string>(&made)) {
    verdict.problem = "chunk " + std::to_string(chunk) + ": " + *refused;
    spoiled_[index] = true;
    failed_ = true;
    return verdict;
  }
  const PassProcesses& processes = std::get<PassProcesses>(made);
  const std::string shown =
      processes.decoder ? processes.decoder->log_text() + " & " + processes.encoder.log_text()
                        : processes.encoder.log_text();
  static_cast<void>(observer_.pass_starting(
      {pass.pass, chunk, setup_.ranges[index].count, processes.encoder, shown}));
  EncoderOutput lines;
  verdict = run_range_pass(
      processes, registry_,
      {[this, chunk](std::string_view text) { observer_.encoder_output(chunk, text); },
       [this, chunk](std::int64_t frame) { observer_.frame_reached(chunk, frame); }},
      lines);
  // A start that failed says so as an item's would.
  if (verdict.started && !verdict.ok)
    verdict.problem = "chunk " + std::to_string(chunk) + ": " + verdict.problem;
  if (!verdict.ok) spoiled_[index] = true;
  if (!verdict.interrupted) observer_.pass_ended(pass.pass, chunk, verdict.problem);
  if (!verdict.ok && !verdict.interrupted) failed_ = true;
  return verdict;
}

std::variant<PassProcesses, std::string> ItemRun::chunk_processes(std::size_t index,
                                                                  const ChunkPass& pass) {
  const int chunk = static_cast<int>(index + 1);
  const chunk::FrameRange& range = setup_.ranges[index];
  const ChunkFiles& files = files_[index];
  PassProcesses processes;
  if (seek_ == ChunkSeek::ffmpeg) {
    auto line = build_ffmpeg_chunk_command(
        item_, pass.pass, observer_.encoder_texts(),
        {range, files.output, files.pass_log, pass.bitrate, pass.initial_occupancy});
    if (auto* refused = std::get_if<std::string>(&line)) return std::move(*refused);
    processes.encoder = std::get<CommandLine>(std::move(line));
  } else {
    processes.encoder = chunk_encoder_line(item_, range, files, pass, observer_.encoder_texts());
  }
  processes.encoder_id = chunk_process_id(setup_.id, chunk, false);
  processes.expected_pictures = range.count;
  processes.output = files.output;
  if (seek_ != ChunkSeek::decoder) return processes;
  processes.decoder = chunk_decoder_line(setup_.ffmpeg, item_.name, range, files.source);
  processes.decoder_id = chunk_process_id(setup_.id, chunk, true);
  processes.pipe = files.source;
  return processes;
}

// Bits where they are needed: each chunk's share of the item's from what
// its pass 1 found. A log that cannot be read or does not hold its chunk's
// frames leaves every chunk at the item's own rate, or ends a stage.
ItemRun::Shares ItemRun::pass_two_shares() {
  if (item_.brate_avg <= 0) return {};
  std::vector<chunk::Complexities> chunks;
  for (std::size_t k = 0; k < files_.size(); ++k) {
    auto read = read_pass_log(k);
    if (const auto* reason = std::get_if<std::string>(&read)) {
      // A run of pass 2 alone has no pass 1 to fall back on.
      if (setup_.stage || setup_.passes == ItemPasses::second) {
        finish(ItemEnd::pass_failed, *reason);
        return {};
      }
      observer_.item_note("item " + std::to_string(setup_.id) + ": " + *reason +
                          "; every chunk aims at the item's own bit rate");
      return {};
    }
    chunks.push_back(std::move(std::get<chunk::Complexities>(read)));
  }
  const auto rates = chunk::bitrate_shares(chunks, item_.brate_avg, item_.brate_max);
  return Shares(rates.begin(), rates.end());
}

// A stage reads another chunk's log only when no run writes it, and only
// when it is whole: a log cut short would give its chunk a wrong share.
std::variant<chunk::Complexities, std::string> ItemRun::read_pass_log(std::size_t index) const {
  const std::string& path = files_[index].pass_log;
  const int chunk = static_cast<int>(index + 1);
  const std::string first = setup_.stage ? ": pass 1 of chunk " + std::to_string(chunk) +
                                               " must have ended well first (--stage pass1)"
                                         : std::string();
  std::optional<platform::FileLock> reading;
  if (setup_.stage) {
    auto locked = lock_finished_pass_log(path, chunk);
    if (auto* held = std::get_if<std::string>(&locked)) return *held;
    reading = std::move(std::get<std::optional<platform::FileLock>>(locked));
  }
  const std::string written = pass_log_written(index);
  const auto text = read_whole(written);
  if (!text)
    return "the pass-1 log " + written + " " +
           (platform::file_exists(written) ? "cannot be read" : "is missing") + first;
  auto read = chunk::read_complexities(*text, quantizer_floor(observer_.encoder_texts().libav));
  if (const auto* reason = std::get_if<std::string>(&read))
    return "the pass-1 log " + written + " " + *reason + first;
  const auto frames = static_cast<std::int64_t>(std::get<chunk::Complexities>(read).frames.size());
  if (frames != setup_.ranges[index].count)
    return "the pass-1 log " + written + " holds " + std::to_string(frames) + " of " +
           std::to_string(setup_.ranges[index].count) + " frames" + first;
  return read;
}

// The lock stays on KOBL's name; ffmpeg writes a file of its own beside it.
std::string ItemRun::pass_log_written(std::size_t index) const {
  const std::string& path = files_[index].pass_log;
  return seek_ == ChunkSeek::ffmpeg ? ffmpeg_pass_log_file(path) : path;
}

void ItemRun::tell_rates(const Shares& shares) {
  if (shares.empty()) return;
  outcome_.done += ", pass-2 rates";
  for (const auto& rate : shares) outcome_.done += " " + std::to_string(rate.value_or(0));
}

// A join stage finds every chunk's output whole, as its pass 2 left it.
bool ItemRun::chunks_ready() {
  for (const std::size_t k : own_) {
    const std::int64_t expected = setup_.ranges[k].count;
    const auto pictures = count_pictures(files_[k].output);
    if (pictures && static_cast<std::int64_t>(*pictures) == expected) continue;
    const std::string held = pictures ? "holds " + std::to_string(*pictures) + " of " +
                                            std::to_string(expected) + " pictures"
                             : platform::file_exists(files_[k].output) ? "cannot be read"
                                                                       : "is missing";
    finish(ItemEnd::pass_failed, "the output " + files_[k].output + " of chunk " +
                                     std::to_string(k + 1) + " " + held +
                                     ": its pass 2 must have ended well first (--stage pass2)");
    return false;
  }
  return true;
}

bool ItemRun::join() {
  if (registry_.stopping()) return !(interrupted_ = true);
  std::vector<std::string> paths;
  for (const auto& files : files_) paths.push_back(files.output);
  output_touched_ = true;
  if (const auto problem = chunk::join_files(paths, item_.vid_file)) {
    finish(ItemEnd::output_bad, "the chunks could not be joined: " + *problem);
    return false;
  }
  return true;
}

// Each chunk's rate control assumed the buffer at the item's initial level;
// a join is sound only where the chunk before leaves at least that. Where
// one underflows, the later chunk is encoded again from a lower level, once.
void ItemRun::check_buffer(const Shares& shares) {
  const double start = initial_occupancy(observer_.encoder_texts().libav);
  std::vector<std::int64_t> joins;
  std::int64_t first = 0;
  for (std::size_t k = 1; k < setup_.ranges.size(); ++k)
    joins.push_back(first += setup_.ranges[k - 1].count);
  for (bool again = true;; again = false) {
    // Mapped, not read: a film's stream is gigabytes.
    platform::Status unread;
    const auto stream = platform::MappedFile::open(item_.vid_file, &unread);
    if (!stream) {
      finish(ItemEnd::output_bad,
             "the joined output " + item_.vid_file + " cannot be read: " + unread.reason());
      return;
    }
    const chunk::VbvReport report = chunk::check_vbv(stream->bytes(), start, joins);
    if (!report.first_underflow) return;
    const std::int64_t picture = *report.first_underflow;
    std::size_t later = 0;
    while (later < joins.size() && joins[later] <= picture) ++later;
    const double left = later > 0 ? report.fullness_at[later - 1] : start;
    const std::string where = "the buffer runs empty at picture " + std::to_string(picture);
    if (later == 0 || left >= start || !again) {
      outcome_.done += "; " + where + (again ? " (not at a join)" : ", even so");
      return;
    }
    const double level =
        std::max(lowest_occupancy, std::floor((left - occupancy_margin) * 100) / 100);
    outcome_.done += "; chunk " + std::to_string(later + 1) +
                     " encoded again from vrc_init_occupancy=" + decimal(level) +
                     ", as the chunk before left the buffer at " + decimal(left);
    const ChunkPass again_pass{2, shares.empty() ? std::nullopt : shares[later], level, seek_rate_};
    std::vector<PassVerdict> verdict(1);
    run_tasks({{setup_.order * orders_per_item + static_cast<std::int64_t>(later),
                [&] { verdict[0] = run_chunk(later, again_pass); },
                [&](const std::string& why) {
                  verdict[0].problem =
                      "chunk " + std::to_string(later + 1) + ": could not be run: " + why;
                }}});
    if (!take(verdict) || !join()) return;
  }
}

void ItemRun::remove_chunk_files(bool keep_pass_logs) {
  for (const auto& files : files_) {
    for (const auto* path : {&files.output, &files.source})
      if (!path->empty()) static_cast<void>(platform::remove_file(*path));
    if (!keep_pass_logs) remove_pass_log(files.pass_log);
  }
}

// A whole run leaves no chunk file; a stage what the next one needs; pass 1
// alone, when it ended well, its pass logs.
void ItemRun::remove_run_files() {
  if (setup_.stage)
    remove_stage_files();
  else
    remove_chunk_files(setup_.passes == ItemPasses::first && !ended_ && !interrupted_);
}

// What a stage leaves for the next one stays: pass 1 its chunk's pass log,
// pass 2 the chunk's output, a join that did not end well every chunk's
// files. Whatever this run spoiled goes.
void ItemRun::remove_stage_files() {
  const bool pass1 = setup_.stage->step == ChunkStage::Step::pass1;
  for (const std::size_t k : own_) {
    const ChunkFiles& files = files_[k];
    if (!files.source.empty()) static_cast<void>(platform::remove_file(files.source));
    if (pass1 || spoiled_[k]) static_cast<void>(platform::remove_file(files.output));
    if (pass1 && spoiled_[k]) remove_pass_log(files.pass_log);
  }
}

// The chunks' files go and the trim goes back first, whatever happened; an
// item that a stop cut short loses the output its encoder began, which
// looks finished (after pass 1 it is a one-pass encode).
void ItemRun::end_item() {
  if (setup_.passes == ItemPasses::first) return end_first_pass();
  remove_run_files();
  put_back_trim();
  if (interrupted_) {
    if (output_touched_) static_cast<void>(platform::remove_file(item_.vid_file));
    if (outcome_.end != ItemEnd::not_put_back) finish(ItemEnd::interrupted, "interrupted");
    return;
  }
  // The window goes on to the placeholder after a failed start, as it
  // always has; kobl-batch ends the item there.
  if (ended_ && (setup_.stop_at_failed_pass || outcome_.end == ItemEnd::not_put_back)) return;
  make_placeholder_noted();
  if (ended_) return;
  if (declined_) {
    finish(ItemEnd::declined, "no pass was run");
    return;
  }
  check_output();
}

// Pass 1 alone: what it found is read before its files go; its stream is
// no output, as pass 2 has not run.
void ItemRun::end_first_pass() {
  if (!ended_ && !interrupted_ && !declined_) {
    auto found = read_pass_one();
    if (auto* findings = std::get_if<PassOneFindings>(&found))
      outcome_.pass_one = *findings;
    else
      finish(ItemEnd::pass_failed, std::get<std::string>(found));
  }
  remove_run_files();
  put_back_trim();
  if (output_touched_) static_cast<void>(platform::remove_file(item_.vid_file));
  if (interrupted_ && outcome_.end != ItemEnd::not_put_back)
    finish(ItemEnd::interrupted, "interrupted");
  else if (declined_ && !ended_)
    finish(ItemEnd::declined, "no pass was run");
}

std::variant<PassOneFindings, std::string> ItemRun::read_pass_one() const {
  PassOneFindings found;
  std::string stream = item_.vid_file;
  if (chunked()) {
    for (std::size_t k = 0; k < files_.size(); ++k) {
      auto read = read_pass_log(k);
      if (auto* reason = std::get_if<std::string>(&read)) return std::move(*reason);
      const auto& chunk = std::get<chunk::Complexities>(read);
      for (const double frame : chunk.frames) found.complexity += frame;
      found.most_bits += chunk.most_bits;
      found.frames += setup_.ranges[k].count;
    }
    stream = files_.front().output;
  } else {
    const std::string log = is_ffmpeg_program(observer_.encoder_texts().e_menc)
                                ? ffmpeg_pass_log_file(setup_.pass_log)
                                : setup_.pass_log;
    const auto text = read_whole(log);
    if (!text) return "the pass-1 log " + log + " cannot be read";
    auto read = chunk::read_complexities(*text, quantizer_floor(observer_.encoder_texts().libav));
    if (auto* reason = std::get_if<std::string>(&read))
      return "the pass-1 log " + log + " " + *reason;
    const auto& whole = std::get<chunk::Complexities>(read);
    for (const double frame : whole.frames) found.complexity += frame, ++found.frames;
    found.most_bits = whole.most_bits;
  }
  platform::Status unread;
  const auto mapped = platform::MappedFile::open(stream, &unread);
  if (mapped) found.frame_rate = chunk::stream_frame_rate(mapped->bytes().substr(0, read_block));
  if (found.frame_rate <= 0)
    return "pass 1's stream " + stream + " names no frame rate" +
           (mapped ? std::string() : ": " + unread.reason());
  return found;
}

// A chunk's stage that is no join leaves no item output to check.
void ItemRun::check_output() {
  if (setup_.stage && setup_.stage->step != ChunkStage::Step::join) return;
  const platform::ProcessEnd ended_well{true, 0, 0};
  const PassEnds ends = chunked() ? PassEnds{ended_well, ended_well} : ends_of(passes_);
  if (const auto problem = output_problem(item_, ends, encoder_)) {
    finish(ItemEnd::output_bad, *problem);
    return;
  }
  if (setup_.stage) remove_chunk_files(false);
  record_finished();
}

void ItemRun::put_back_trim() {
  const auto widened = trim_.widening();
  try {
    const platform::Status status = trim_.put_back();
    if (status) return;
    outcome_.left_widened = widened;
    finish(ItemEnd::not_put_back, put_back_failure_text(item_.name, *widened, status.reason()),
           "could not put back the trim of " + item_.name + ": " + status.reason());
  } catch (const std::exception& error) {
    finish(ItemEnd::not_put_back,
           "the trim of " + item_.name + " cannot be put back: " + error.what(), error.what());
  }
}

// The window's rule for short items, and what it stood in for.
void ItemRun::make_placeholder_noted() {
  if (!is_placeholder_item(item_)) return;
  const bool had_output = platform::file_exists(item_.vid_file);
  make_placeholder(item_);
  std::vector<std::string> said;
  for (std::size_t k = 0; k < passes_.size(); ++k)
    if (passes_[k] && passes_[k]->started && !passes_[k]->succeeded())
      said.push_back("pass " + std::to_string(k + 1) + " " + end_text(passes_[k]->end));
  if (!had_output && platform::file_exists(item_.vid_file))
    said.emplace_back("an empty placeholder was written");
  for (const auto& part : said)
    outcome_.placeholder += (outcome_.placeholder.empty() ? "" : "; ") + part;
}

void ItemRun::record_finished() {
  if (setup_.done_folder.empty()) return;
  const platform::Status recorded = record_done(setup_.done_folder, item_.vid_file);
  if (!recorded)
    observer_.item_note("The output " + item_.vid_file +
                        " is finished, but that could not be recorded (" + recorded.reason() +
                        "): a resumed run will encode it again.");
}

// The first reason is the one that matters; only a script left widened
// overrides it, as it needs the user's hands.
bool ItemRun::finish(ItemEnd end, std::string reason, std::string detail) {
  if (ended_ && end != ItemEnd::not_put_back && end != ItemEnd::interrupted) return false;
  ended_ = true;
  outcome_.end = end;
  outcome_.reason = std::move(reason);
  outcome_.detail = std::move(detail);
  if (!chunked()) outcome_.last_lines = output_.last_lines();
  return true;
}

}  // namespace kobl
