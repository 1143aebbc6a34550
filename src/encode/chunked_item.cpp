#include "encode/chunked_item.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "encode/chunk/pass_log_shares.h"
#include "encode/chunk/stream_join.h"
#include "encode/chunk/vbv_check.h"
#include "encode/done_record.h"
#include "encode/end_text.h"
#include "encode/output_check.h"

namespace kobl {

namespace {

// As in the item engine: a Ctrl+C typed in a terminal may end an encoder
// before the stop is known here.
constexpr std::chrono::milliseconds stop_race_window{300};
// How often a pipe is released while one of its two processes waits for
// the other, and how long a decoder may take to end after its encoder.
constexpr std::chrono::milliseconds release_pause{100};
constexpr int decoder_grace_pauses = 30;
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

// Set once by one thread, waited for by another.
class Flag {
 public:
  void set() {
    {
      std::lock_guard lock(mutex_);
      set_ = true;
    }
    changed_.notify_all();
  }
  bool wait_for(std::chrono::milliseconds time) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, time, [this] { return set_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

std::string decimal(double value) {
  char text[16];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

}  // namespace

int chunk_process_id(int item, int chunk, bool decoder) {
  return -(item * 100000 + chunk * 2 + (decoder ? 1 : 0));
}

ChunkedItem::ChunkedItem(const eclitem& item, ChunkSetup setup, EncoderRegistry& registry,
                         WidenedTrim& trim, ChunkObserver& observer)
    : item_(item),
      setup_(std::move(setup)),
      registry_(registry),
      trim_(trim),
      observer_(observer),
      seek_(chunk_seek(item)) {
  for (std::size_t k = 0; k < setup_.ranges.size(); ++k)
    files_.push_back(chunk_files(item_, setup_.id, static_cast<int>(k + 1), seek_));
  spoiled_.assign(files_.size(), 0);
  const std::string count = std::to_string(setup_.ranges.size()) + " chunks";
  outcome_.done = count;
  if (!setup_.stage) {
    for (std::size_t k = 0; k < files_.size(); ++k) own_.push_back(k);
  } else if (setup_.stage->step == ChunkStage::Step::join) {
    for (std::size_t k = 0; k < files_.size(); ++k) own_.push_back(k);
  } else {
    const int chunk = setup_.stage->chunk;
    const int pass = setup_.stage->step == ChunkStage::Step::pass1 ? 1 : 2;
    if (chunk >= 1 && chunk <= static_cast<int>(files_.size()))
      own_.push_back(static_cast<std::size_t>(chunk - 1));
    outcome_.done =
        "pass " + std::to_string(pass) + " of chunk " + std::to_string(chunk) + " of " + count;
  }
}

ItemOutcome ChunkedItem::run() {
  if (setup_.stage && !stage_can_run()) return outcome_;
  const auto problem = begin_item(item_, setup_.done_folder, setup_.note_path, trim_,
                                  [this](const std::string& text) { observer_.item_note(text); });
  if (problem) {
    finish(problem->end, problem->reason);
    outcome_.detail = problem->detail;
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

void ChunkedItem::run_steps() {
  choose_seek();
  if (setup_.stage) return run_stage(setup_.stage->step);
  if (prepare_sources() && run_pass(1, {})) {
    const Shares shares = pass_two_shares();
    tell_rates(shares);
    if (run_pass(2, shares) && join()) check_buffer(shares);
  }
}

// Each stage is a run of its own, perhaps on another machine: what one
// leaves for the next is the chunks' pass logs and outputs.
void ChunkedItem::run_stage(ChunkStage::Step step) {
  switch (step) {
    case ChunkStage::Step::pass1:
      if (prepare_sources()) run_pass(1, {});
      return;
    case ChunkStage::Step::pass2: {
      const Shares shares = pass_two_shares();
      if (!ended_ && prepare_sources() && run_pass(2, shares) && !shares.empty())
        outcome_.done += " at " + std::to_string(*shares[own_.front()]) + " kbit/s";
      return;
    }
    case ChunkStage::Step::join:
      if (chunks_ready() && prepare_sources()) {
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
bool ChunkedItem::stage_can_run() {
  if (seek_ == ChunkSeek::script) {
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
void ChunkedItem::choose_seek() {
  if (seek_ != ChunkSeek::decoder || setup_.ffprobe.empty()) return;
  const auto probe = [&](std::vector<std::string> arguments) -> std::optional<std::string> {
    arguments.insert(arguments.begin(), {setup_.ffprobe, "-v", "error", "-hide_banner"});
    std::string text;
    const EncoderOutcome ran = run_encoder(command_from_arguments(std::move(arguments)).process(),
                                           registry_, chunk_process_id(setup_.id, 0, true),
                                           [&](std::string_view chunk) { text.append(chunk); });
    if (!ran.started || ran.stopped || !ran.end.exited || ran.end.code != 0) return std::nullopt;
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

// A script of ours for an AviSynth item, else a pipe for the decoder.
bool ChunkedItem::prepare_sources() {
  for (const std::size_t k : own_) {
    const std::string& source = files_[k].source;
    if (source.empty()) continue;  // the encoder reads the item's own
    platform::Status made;
    if (seek_ == ChunkSeek::decoder) {
      made = platform::make_named_pipe(source);
    } else {
      const std::string text = chunk_script_text(item_.name, setup_.ranges[k]);
      if (text.empty()) {
        finish(ItemEnd::pass_failed,
               "the path of " + item_.name + " cannot be written in a script");
        return false;
      }
      made = platform::replace_text_file(source, text);
    }
    if (!made) {
      finish(ItemEnd::pass_failed, "cannot make " + source + ": " + made.reason());
      return false;
    }
  }
  return true;
}

// Every chunk's pass on a thread of its own; the slots decide how many run.
bool ChunkedItem::run_pass(int pass, const Shares& shares) {
  std::vector<PassResult> results(own_.size());
  std::vector<std::thread> threads;
  for (std::size_t n = 0; n < own_.size(); ++n) {
    const std::size_t k = own_[n];
    ChunkPass chunk_pass{pass, shares.empty() ? std::nullopt : shares[k], std::nullopt, seek_rate_};
    std::optional<SlotPool::Ticket> ticket;
    if (setup_.slots != nullptr) ticket = setup_.slots->enqueue(slot_order(k));
    threads.emplace_back([this, n, k, chunk_pass, ticket, &results] {
      results[n] = run_chunk(k, chunk_pass, ticket);
    });
  }
  for (auto& thread : threads) thread.join();
  return take(results);
}

// The first failure in chunk order is the item's reason; a stop outweighs it.
bool ChunkedItem::take(const std::vector<PassResult>& results) {
  for (const auto& result : results) {
    if (result.interrupted) interrupted_ = true;
    if (result.started) outcome_.encoder_started = true;
  }
  if (interrupted_) return false;
  for (const auto& result : results)
    if (!result.ok && !result.skipped) {
      finish(result.start_failed ? ItemEnd::start_failed : ItemEnd::pass_failed, result.problem,
             result.last_lines);
      return false;
    }
  return true;
}

std::int64_t ChunkedItem::slot_order(std::size_t index) const {
  return setup_.order * slot_orders_per_item + static_cast<std::int64_t>(index);
}

ChunkedItem::PassResult ChunkedItem::run_chunk(std::size_t index, const ChunkPass& pass,
                                               const std::optional<SlotPool::Ticket>& ticket) {
  // An item's chunks take the slots in their order: the first ends first.
  std::optional<SlotPool::Held> slot;
  if (ticket)
    slot.emplace(setup_.slots, *ticket);
  else
    slot.emplace(setup_.slots, slot_order(index));
  PassResult result;
  if (registry_.stopping()) return result.interrupted = true, result;
  if (failed_) return result.skipped = true, result;
  const int chunk = static_cast<int>(index + 1);
  const chunk::FrameRange& range = setup_.ranges[index];
  const ChunkFiles& files = files_[index];
  const CommandLine line = chunk_encoder_line(item_, range, files, pass, observer_.encoder_texts());
  std::optional<CommandLine> decoder;
  if (seek_ == ChunkSeek::decoder)
    decoder = chunk_decoder_line(setup_.ffmpeg, item_.name, range, files.source);
  observer_.chunk_pass_starting(
      pass.pass, chunk, range.count,
      decoder ? decoder->log_text() + " & " + line.log_text() : line.log_text());

  Flag encoder_ended, decoder_ended;
  std::optional<EncoderOutcome> decoded;
  EncoderOutput decoder_lines;
  std::thread decoder_thread;
  if (decoder)
    decoder_thread = std::thread([&] {
      decoded = run_encoder(decoder->process(), registry_, chunk_process_id(setup_.id, chunk, true),
                            [&](std::string_view text) { decoder_lines.feed(text); });
      decoder_ended.set();
      // An encoder that waits for the pipe's writer would wait for ever.
      while (!encoder_ended.wait_for(release_pause)) platform::release_named_pipe(files.source);
    });
  EncoderOutput encoder_lines;
  const EncoderOutcome encoded =
      run_encoder(line.process(), registry_, chunk_process_id(setup_.id, chunk, false),
                  [&](std::string_view text) {
                    observer_.chunk_output(chunk, text);
                    if (const auto status = encoder_lines.feed(text))
                      observer_.chunk_frame_reached(chunk, status->frame);
                  });
  encoder_ended.set();
  if (decoder_thread.joinable()) {
    // A decoder that waits in its open is let go and then sees no reader;
    // one that still hangs is of no use any more.
    for (int pause = 0; pause < decoder_grace_pauses && !decoder_ended.wait_for(release_pause);
         ++pause)
      platform::release_named_pipe(files.source);
    registry_.kill_one(chunk_process_id(setup_.id, chunk, true));
    decoder_thread.join();
  }
  result = judge(index, encoded, decoded, encoder_lines, decoder_lines);
  if (!result.ok) spoiled_[index] = true;
  if (!result.interrupted) observer_.chunk_pass_ended(pass.pass, chunk, result.problem);
  if (!result.ok && !result.interrupted) failed_ = true;
  return result;
}

// The chunk's output must hold its pictures exactly: a decoder that ended
// early leaves an encoder that ends well on too few frames.
ChunkedItem::PassResult ChunkedItem::judge(std::size_t index, const EncoderOutcome& encoded,
                                           const std::optional<EncoderOutcome>& decoded,
                                           const EncoderOutput& encoder_lines,
                                           const EncoderOutput& decoder_lines) const {
  PassResult result;
  if (!encoded.started) {
    result.interrupted = encoded.stopped;
    result.start_failed = !encoded.stopped;
    result.problem = "mencoder could not be started: " + encoded.start_error.reason();
    return result;
  }
  if (decoded && !decoded->started && !decoded->stopped) {
    result.start_failed = true;
    result.problem = "ffmpeg could not be started: " + decoded->start_error.reason();
    return result;
  }
  result.started = true;
  std::string problem = pass_problem(encoded.end);
  const bool decoder_failed = decoded && decoded->started && !decoded->stopped &&
                              !(decoded->end.exited && decoded->end.code == 0);
  if (encoded.stopped ||
      ((!problem.empty() || decoder_failed) && registry_.stop_comes_within(stop_race_window)))
    return result.interrupted = true, result;
  const std::int64_t expected = setup_.ranges[index].count;
  const auto pictures = count_pictures(files_[index].output);
  const bool whole = pictures && static_cast<std::int64_t>(*pictures) == expected;
  result.last_lines = encoder_lines.last_lines();
  if (problem.empty() && whole) return result.ok = true, result;
  if (decoder_failed) {
    problem = "ffmpeg " + end_text(decoded->end);
    result.last_lines = decoder_lines.last_lines();
  } else if (problem.empty()) {
    problem = "its output holds " + std::to_string(pictures.value_or(0)) + " of " +
              std::to_string(expected) + " pictures";
  }
  result.problem = "chunk " + std::to_string(index + 1) + ": " + problem;
  return result;
}

// Bits where they are needed: each chunk's share of the item's from what
// its pass 1 found. A log that cannot be read leaves every chunk at the
// item's own rate, or ends a stage.
ChunkedItem::Shares ChunkedItem::pass_two_shares() {
  if (item_.brate_avg <= 0) return {};
  std::vector<chunk::Complexities> chunks;
  for (std::size_t k = 0; k < files_.size(); ++k) {
    const auto text = read_whole(files_[k].pass_log);
    const std::string unread =
        platform::file_exists(files_[k].pass_log) ? "cannot be read" : "is missing";
    auto read = text ? chunk::read_complexities(*text)
                     : std::variant<chunk::Complexities, std::string>(unread);
    if (const auto* reason = std::get_if<std::string>(&read)) {
      const std::string log = "the pass-1 log " + files_[k].pass_log + " " + *reason;
      if (setup_.stage) {
        finish(ItemEnd::pass_failed, log + ": pass 1 of chunk " + std::to_string(k + 1) +
                                         " must have ended well first (--stage pass1)");
        return {};
      }
      observer_.item_note("item " + std::to_string(setup_.id) + ": " + log +
                          "; every chunk aims at the item's own bit rate");
      return {};
    }
    chunks.push_back(std::move(std::get<chunk::Complexities>(read)));
  }
  const auto rates = chunk::bitrate_shares(chunks, item_.brate_avg, item_.brate_max);
  return Shares(rates.begin(), rates.end());
}

void ChunkedItem::tell_rates(const Shares& shares) {
  if (shares.empty()) return;
  outcome_.done += ", pass-2 rates";
  for (const auto& rate : shares) outcome_.done += " " + std::to_string(rate.value_or(0));
}

// A join stage finds every chunk's output whole, as its pass 2 left it.
bool ChunkedItem::chunks_ready() {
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

bool ChunkedItem::join() {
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
void ChunkedItem::check_buffer(const Shares& shares) {
  const double start = initial_occupancy(observer_.encoder_texts().libav);
  std::vector<std::int64_t> joins;
  std::int64_t first = 0;
  for (std::size_t k = 1; k < setup_.ranges.size(); ++k)
    joins.push_back(first += setup_.ranges[k - 1].count);
  for (bool again = true;; again = false) {
    // Mapped, not read: a film's stream is gigabytes.
    platform::Status unread;
    const auto stream = platform::MappedFile::open(item_.vid_file, &unread);
    if (!stream)
      return finish(ItemEnd::output_bad,
                    "the joined output " + item_.vid_file + " cannot be read: " + unread.reason());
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
    if (!take({run_chunk(later, again_pass)}) || !join()) return;
  }
}

void ChunkedItem::remove_chunk_files() {
  for (const auto& files : files_)
    for (const auto* path : {&files.output, &files.pass_log, &files.source})
      if (!path->empty()) static_cast<void>(platform::remove_file(*path));
}

// A whole run leaves no chunk file; a stage what the next one needs.
void ChunkedItem::remove_run_files() {
  if (setup_.stage)
    remove_stage_files();
  else
    remove_chunk_files();
}

// What a stage leaves for the next one stays: pass 1 its chunk's pass log,
// pass 2 the chunk's output, a join that did not end well every chunk's
// files. Whatever this run spoiled goes.
void ChunkedItem::remove_stage_files() {
  const bool pass1 = setup_.stage->step == ChunkStage::Step::pass1;
  for (const std::size_t k : own_) {
    const ChunkFiles& files = files_[k];
    if (!files.source.empty()) static_cast<void>(platform::remove_file(files.source));
    if (pass1 || spoiled_[k]) static_cast<void>(platform::remove_file(files.output));
    if (pass1 && spoiled_[k]) static_cast<void>(platform::remove_file(files.pass_log));
  }
}

// The trim goes back and the chunks' files go whatever happened; then the
// item's output is checked as a whole item's would be.
void ChunkedItem::end_item() {
  remove_run_files();
  const auto widened = trim_.widening();
  try {
    if (const platform::Status status = trim_.put_back(); !status) {
      outcome_.left_widened = widened;
      finish(ItemEnd::not_put_back, put_back_failure_text(item_.name, *widened, status.reason()));
    }
  } catch (const std::exception& error) {
    finish(ItemEnd::not_put_back,
           "the trim of " + item_.name + " cannot be put back: " + error.what());
  }
  if (interrupted_) {
    if (output_touched_) static_cast<void>(platform::remove_file(item_.vid_file));
    if (outcome_.end != ItemEnd::not_put_back) finish(ItemEnd::interrupted, "interrupted");
    return;
  }
  if (ended_) return;
  if (setup_.stage && setup_.stage->step != ChunkStage::Step::join) return;
  const platform::ProcessEnd ended_well{true, 0, 0};
  if (const auto problem = output_problem(item_, {ended_well, ended_well}))
    return finish(ItemEnd::output_bad, *problem);
  if (setup_.stage) remove_chunk_files();
  if (setup_.done_folder.empty()) return;
  if (const platform::Status recorded = record_done(setup_.done_folder, item_.vid_file); !recorded)
    observer_.item_note("The output " + item_.vid_file +
                        " is finished, but that could not be recorded (" + recorded.reason() +
                        "): a resumed run will encode it again.");
}

void ChunkedItem::finish(ItemEnd end, std::string reason, std::vector<std::string> last_lines) {
  if (ended_ && end != ItemEnd::not_put_back && end != ItemEnd::interrupted) return;
  ended_ = true;
  outcome_.end = end;
  outcome_.reason = std::move(reason);
  outcome_.last_lines = std::move(last_lines);
}

}  // namespace kobl
