#include "batch/item_job.h"

#include "batch/encode_adapter.h"
#include "encode/end_text.h"

namespace kobl::batch {

namespace {

// The encoder writes a status line for every frame. Pausing after a read
// that drained the pipe lets the lines gather there (the pipe holds far
// more than a pause's worth), so the runner wakes ten times a second, not
// once a frame; the encoder's end cuts a pause short.
constexpr int read_pause_ms = 100;

// How long a failed pass waits for a Ctrl+C that may have ended it.
constexpr std::chrono::milliseconds stop_race_window{300};

// In the window's words: a Windows crash reads "ended with status
// 0xC0000005 (access violation)", not as a negative exit code.
std::string pass_problem(const platform::ProcessEnd& end) {
  return end.exited && end.code == 0 ? std::string() : "mencoder " + end_text(end);
}

}  // namespace

ItemJob::ItemJob(const eclitem& item, int number, const RunConfig& config,
                 EncoderRegistry& registry, EventQueue& events)
    : item_(item), config_(config), registry_(registry), events_(events) {
  finished_.result.info = {number, item.name, item.vid_file,
                           static_cast<std::int64_t>(item.encode_last) + item.bframes};
}

void ItemJob::run() {
  const auto start = Clock::now();
  try {
    encode();
  } catch (const std::exception& error) {
    fail(error.what());
  }
  settle();
  finished_.result.time = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start);
  events_.post(std::move(finished_));
}

void ItemJob::encode() {
  if (item_.name.empty()) return fail("the item names no source (name=)");
  const Widening widening = widen_trim(item_, note_path());
  if (!widening.problem.empty()) return fail(widening.problem);
  try {
    open_log();
    for (int pass = 1; pass <= 2 && run_pass(pass); ++pass) {
    }
  } catch (...) {
    static_cast<void>(put_back_trim(item_, widening));
    throw;
  }
  if (const std::string problem = put_back_trim(item_, widening); !problem.empty()) fail(problem);
}

std::string ItemJob::note_path() const {
  if (config_.note_folder.empty()) return {};
  return config_.note_folder + std::string(platform::path_separator()) +
         widening_note_name(finished_.result.info.number);
}

bool ItemJob::run_pass(int pass) {
  const int number = finished_.result.info.number;
  if (registry_.stopping()) return !(interrupted_ = true);
  const PassCommand command = pass_command(item_, pass, config_.texts, pass_log());
  events_.post(PassStarted{number, pass, command.shown});
  write_log(std::string(log_at_line_start_ ? "" : "\n") + "== pass " + std::to_string(pass) + ": " +
            command.shown + "\n");
  platform::Status error;
  bool refused = false;
  auto started = registry_.start(number, command.process, error, refused);
  if (refused) return !(interrupted_ = true);
  if (!started) {
    finished_.start_failed = true;
    fail("mencoder could not be started: " + error.reason());
    return false;
  }
  finished_.encoder_started = touched_ = true;
  read_output(*started->output, started->process);
  platform::wait_process_end(started->process);
  const bool stopped = registry_.ended(number);
  const platform::ProcessEnd end = platform::wait_process(started->process);
  const std::string problem = pass_problem(end);
  events_.post(PassEnded{number, pass, problem});
  if (stopped || (!problem.empty() && registry_.stop_comes_within(stop_race_window)))
    return !(interrupted_ = true);
  if (!problem.empty() && !is_placeholder_item(item_)) fail(problem);
  return !failed_;
}

void ItemJob::read_output(platform::OutputPipe& pipe, platform::ProcessId process) {
  char buffer[4096];
  bool ended = false;
  while (const std::size_t got = pipe.read(buffer, sizeof buffer)) {
    write_log({buffer, got});
    if (const auto status = output_.feed({buffer, got}))
      events_.post_frame(FrameReached{finished_.result.info.number, status->frame});
    if (got < sizeof buffer && !ended)
      ended = platform::wait_process_end_for(process, read_pause_ms);
  }
  if (const auto status = output_.finish())
    events_.post_frame(FrameReached{finished_.result.info.number, status->frame});
}

// An interrupted item's output is incomplete: it goes, but only when this
// run's encoder wrote it.
void ItemJob::settle() {
  ItemResult& result = finished_.result;
  if (interrupted_) {
    result.outcome = Outcome::interrupted;
    if (touched_) static_cast<void>(platform::remove_file(item_.vid_file));
    return;
  }
  if (!failed_) make_placeholder(item_);
  if (!failed_)
    if (const auto problem = output_problem(item_)) fail(*problem);
  if (failed_) return;
  result.outcome = Outcome::ok;
  if (config_.own_pass_logs) static_cast<void>(platform::remove_file(pass_log()));
}

void ItemJob::fail(const std::string& reason) {
  if (failed_) return;  // the first reason is the one that matters
  failed_ = true;
  finished_.result.outcome = Outcome::failed;
  finished_.result.reason = reason;
  finished_.result.last_lines = output_.last_lines();
}

std::string ItemJob::pass_log() const {
  if (!config_.own_pass_logs) return "kobl.log";
  return "kobl-" + std::to_string(finished_.result.info.number) + ".log";
}

}  // namespace kobl::batch

namespace kobl::batch {

// --log-dir: the whole output of both passes, as the encoder wrote it.
void ItemJob::open_log() {
  if (config_.log_dir.empty()) return;
  const std::string path = config_.log_dir + std::string(platform::path_separator()) + "item-" +
                           std::to_string(finished_.result.info.number) + ".log";
  log_.emplace(path, std::ios::binary | std::ios::trunc);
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
  events_.post(Note{"the log of item " + std::to_string(finished_.result.info.number) +
                    " could not be written in full"});
}

}  // namespace kobl::batch
