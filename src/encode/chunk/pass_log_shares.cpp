#include "encode/chunk/pass_log_shares.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>
#include <optional>

namespace kobl::chunk {

namespace {

// The integer after `key` ("q:") in a line of key:value fields.
std::optional<std::int64_t> field(std::string_view line, std::string_view key) {
  std::size_t at = 0;
  while ((at = line.find(key, at)) != std::string_view::npos) {
    if (at == 0 || line[at - 1] == ' ') break;
    ++at;  // "mc-var:" is not "var:"
  }
  if (at == std::string_view::npos) return std::nullopt;
  const char* first = line.data() + at + key.size();
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(first, line.data() + line.size(), value);
  if (error != std::errc() || (end != line.data() + line.size() && *end != ' ' && *end != ';'))
    return std::nullopt;
  return value;
}

// One frame of a pass-1 log.
struct Frame {
  int type = 0;  // 1 I, 2 P, 3 B
  double lambda = 0;
  double texture = 0;
  double rest = 0;  // motion vectors and headers
};

std::optional<Frame> read_frame(std::string_view line) {
  Frame frame;
  for (const std::string_view key : {"itex:", "ptex:", "mv:", "misc:"}) {
    const auto value = field(line, key);
    if (!value || *value < 0) return std::nullopt;
    (key.ends_with("tex:") ? frame.texture : frame.rest) += static_cast<double>(*value);
  }
  const auto quality = field(line, "q:");
  if (!quality || *quality <= 0) return std::nullopt;
  frame.lambda = static_cast<double>(*quality);
  frame.type = static_cast<int>(field(line, "type:").value_or(2));
  return frame;
}

// The lowest lambda each frame reaches in pass 2, in coded order, as the
// encoder's rate control sets it: a P frame the floor, unless it has no
// texture (then it keeps pass 1's, there being nothing to scale); an I frame
// after a P frame and every B frame follow the frame before them by the
// encoder's factors (I a fifth below, B a quarter above).
class LowestLambda {
 public:
  explicit LowestLambda(double floor) : floor_(floor), last_p_(floor), last_non_b_(floor) {}
  double of(const Frame& frame) {
    switch (frame.type) {
      case 1: {
        const double lowest = (after_p_ ? last_p_ : floor_) * 0.8;
        last_non_b_ = lowest, after_p_ = false;
        return lowest;
      }
      case 3: return last_non_b_ * 1.25;
      default: {
        const double lowest = frame.texture > 0 ? floor_ : std::max(frame.lambda, floor_);
        last_p_ = last_non_b_ = lowest, after_p_ = true;
        return lowest;
      }
    }
  }

 private:
  double floor_, last_p_, last_non_b_;
  bool after_p_ = false;
};

double total(const Complexities& chunk) {
  return std::accumulate(chunk.frames.begin(), chunk.frames.end(), 0.0);
}

}  // namespace

std::variant<Complexities, std::string> read_complexities(std::string_view pass_log_text,
                                                          double lowest_quantizer) {
  LowestLambda lowest(std::max(lowest_quantizer, 1.0) * lambda_per_quantizer);
  Complexities read;
  std::size_t number = 0;
  while (!pass_log_text.empty()) {
    const std::size_t end = std::min(pass_log_text.find('\n'), pass_log_text.size());
    std::string_view line = pass_log_text.substr(0, end);
    pass_log_text.remove_prefix(std::min(end + 1, pass_log_text.size()));
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    const auto frame = read_frame(line);
    if (!frame) return "line " + std::to_string(number) + " is not a frame of a pass-1 log";
    // At a steady quality a frame's bits fall about in inverse proportion
    // to the quantiser, so bits times quantiser is what the frame needs
    // whatever quantiser pass 1 happened to use.
    read.frames.push_back((frame->texture + frame->rest) * frame->lambda);
    read.most_bits += frame->texture * frame->lambda / lowest.of(*frame) + frame->rest;
  }
  if (read.frames.empty()) return std::string("the pass-1 log holds no frame");
  return read;
}

std::vector<std::int64_t> bitrate_shares(const std::vector<Complexities>& chunks,
                                         std::int64_t item_rate, std::int64_t max_rate) {
  const std::size_t n = chunks.size();
  const auto rate = static_cast<double>(item_rate);
  std::vector<double> rates(n, rate);
  std::vector<bool> settled(n, false);
  for (std::size_t i = 0; i < n; ++i) settled[i] = chunks[i].frames.empty();
  // Bits in proportion to complexity; a chunk held at the maximum gives up
  // the rest, which the others share in the same proportion, and so on.
  for (bool capped = true; capped;) {
    double budget = 0, need = 0, frames_left = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const auto frames = static_cast<double>(chunks[i].frames.size());
      budget += (rate - (settled[i] ? rates[i] : 0.0)) * frames;
      if (!settled[i]) need += total(chunks[i]), frames_left += frames;
    }
    capped = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (settled[i]) continue;
      const auto frames = static_cast<double>(chunks[i].frames.size());
      // Chunks that need nothing at all share by their length.
      const double part = need > 0 ? total(chunks[i]) / need : frames / frames_left;
      rates[i] = budget * part / frames;
      if (max_rate > 0 && rates[i] > static_cast<double>(max_rate)) {
        rates[i] = static_cast<double>(max_rate);
        settled[i] = capped = true;
      }
    }
  }
  std::vector<std::int64_t> shares;
  shares.reserve(n);
  for (const double share : rates) shares.push_back(std::llround(std::max(share, 0.0)));
  return shares;
}

}  // namespace kobl::chunk
