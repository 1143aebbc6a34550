#include "encode/range_pass.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "encode/encoder_command.h"
#include "encode/end_text.h"
#include "encode/output_check.h"

namespace kobl {

namespace {

// How long a failed pass waits for a stop that may have ended it: a Ctrl+C
// typed in a terminal reaches the encoder too, and it may end on it before
// the stop is known here. Its pass must not count as a failure.
constexpr std::chrono::milliseconds stop_race_window{300};
// How often a pipe is released while one of its two processes waits for
// the other, and how long a decoder may take to end after its encoder.
constexpr std::chrono::milliseconds release_pause{100};
constexpr int decoder_grace_pauses = 30;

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

// The decoder, on a thread of its own for as long as the encoder runs.
class DecoderRun {
 public:
  DecoderRun(const PassProcesses& pass, EncoderRegistry& registry)
      : pass_(pass), registry_(registry) {}
  DecoderRun(const DecoderRun&) = delete;
  DecoderRun& operator=(const DecoderRun&) = delete;
  ~DecoderRun() { end(); }

  // Throws std::system_error when no thread can be made for it.
  void start() {
    thread_ = std::thread([this] {
      outcome_ = run_encoder(pass_.decoder->process(), registry_, pass_.decoder_id,
                             [this](std::string_view text) { lines_.feed(text); });
      decoder_ended_.set();
      // An encoder that waits for the pipe's writer would wait for ever.
      while (!encoder_ended_.wait_for(release_pause)) platform::release_named_pipe(pass_.pipe);
    });
  }

  // A decoder that waits in its open is let go and then sees no reader;
  // one that still hangs is of no use any more.
  void end() {
    encoder_ended_.set();
    if (!thread_.joinable()) return;
    for (int pause = 0; pause < decoder_grace_pauses && !decoder_ended_.wait_for(release_pause);
         ++pause)
      platform::release_named_pipe(pass_.pipe);
    registry_.kill_one(pass_.decoder_id);
    thread_.join();
  }

  const std::optional<EncoderOutcome>& outcome() const { return outcome_; }
  std::vector<std::string> last_lines() const { return lines_.last_lines(); }
  bool failed() const {
    return outcome_ && outcome_->started && !outcome_->stopped && !outcome_->succeeded();
  }

 private:
  const PassProcesses& pass_;
  EncoderRegistry& registry_;
  std::thread thread_;
  Flag encoder_ended_, decoder_ended_;
  std::optional<EncoderOutcome> outcome_;
  EncoderOutput lines_;
};

std::string_view program(const PassProcesses& pass) {
  return pass.encoder.arguments.empty() ? std::string_view() : pass.encoder.arguments.front();
}

PassVerdict unstarted(const PassProcesses& pass, const EncoderOutcome& encoded) {
  PassVerdict verdict;
  verdict.encoder = encoded;
  verdict.interrupted = encoded.stopped;
  verdict.encoder_unstartable = !encoded.stopped;
  verdict.problem = std::string(encoder_name(program(pass))) +
                    " could not be started: " + encoded.start_error.reason();
  return verdict;
}

std::string picture_problem(const PassProcesses& pass) {
  if (!pass.expected_pictures) return {};
  const auto pictures = count_pictures(pass.output);
  if (pictures && static_cast<std::int64_t>(*pictures) == *pass.expected_pictures) return {};
  return "its output holds " + std::to_string(pictures.value_or(0)) + " of " +
         std::to_string(*pass.expected_pictures) + " pictures";
}

// The encoder ran; the decoder, if any, ended or was let go.
PassVerdict judge(const PassProcesses& pass, EncoderRegistry& registry,
                  const EncoderOutcome& encoded, const DecoderRun* decoder,
                  const EncoderOutput& encoder_lines) {
  PassVerdict verdict;
  verdict.encoder = encoded;
  if (decoder && decoder->outcome() && !decoder->outcome()->started &&
      !decoder->outcome()->stopped) {
    verdict.problem = "ffmpeg could not be started: " + decoder->outcome()->start_error.reason();
    return verdict;
  }
  verdict.started = true;
  std::string problem = pass_problem(encoded.end, encoder_name(program(pass)));
  const bool decoder_failed = decoder && decoder->failed();
  if (encoded.stopped ||
      ((!problem.empty() || decoder_failed) && registry.stop_comes_within(stop_race_window)))
    return verdict.interrupted = true, verdict;
  // When both fail, the decoder's broken pipe follows from the encoder's end.
  verdict.last_lines = encoder_lines.last_lines();
  if (problem.empty() && decoder_failed) {
    problem = "ffmpeg " + end_text(decoder->outcome()->end);
    verdict.last_lines = decoder->last_lines();
  } else if (problem.empty()) {
    problem = picture_problem(pass);
  }
  verdict.ok = problem.empty();
  verdict.problem = std::move(problem);
  return verdict;
}

}  // namespace

std::string pass_problem(const platform::ProcessEnd& end, std::string_view encoder) {
  if (end.exited && end.code == 0) return {};
  return std::string(encoder) + " " + end_text(end);
}

PassVerdict run_range_pass(const PassProcesses& pass, EncoderRegistry& registry,
                           const PassSinks& sinks, EncoderOutput& encoder_lines) {
  std::optional<DecoderRun> decoder;
  if (pass.decoder) {
    try {
      decoder.emplace(pass, registry).start();
    } catch (const std::system_error& error) {
      PassVerdict verdict;
      verdict.problem = std::string("no thread could be started for ffmpeg: ") + error.what();
      return verdict;
    }
  }
  encoder_lines.read_status_with(status_parser(program(pass)));
  OutputSink sink;
  if (pass.read_output)
    sink = [&](std::string_view text) {
      if (sinks.output) sinks.output(text);
      if (const auto status = encoder_lines.feed(text); status && sinks.frame)
        sinks.frame(status->frame);
    };
  const EncoderOutcome encoded =
      run_encoder(pass.encoder.process(), registry, pass.encoder_id, sink);
  if (decoder) decoder->end();
  if (!encoded.started) return unstarted(pass, encoded);
  if (const auto status = encoder_lines.finish(); status && sinks.frame) sinks.frame(status->frame);
  return judge(pass, registry, encoded, decoder ? &*decoder : nullptr, encoder_lines);
}

}  // namespace kobl
