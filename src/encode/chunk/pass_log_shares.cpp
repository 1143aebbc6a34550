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

// A frame's line: its coded bits (texture, motion vectors, the rest) times
// its quantiser. At a steady quality a frame's bits fall about in inverse
// proportion to the quantiser, so the product is what the frame needs
// whatever quantiser pass 1 happened to use.
std::optional<double> frame_complexity(std::string_view line) {
  std::int64_t bits = 0;
  for (const std::string_view key : {"itex:", "ptex:", "mv:", "misc:"}) {
    const auto value = field(line, key);
    if (!value || *value < 0) return std::nullopt;
    bits += *value;
  }
  const auto quality = field(line, "q:");
  if (!quality || *quality <= 0) return std::nullopt;
  return static_cast<double>(bits) * static_cast<double>(*quality);
}

double total(const Complexities& chunk) {
  return std::accumulate(chunk.frames.begin(), chunk.frames.end(), 0.0);
}

}  // namespace

std::variant<Complexities, std::string> read_complexities(std::string_view pass_log_text) {
  Complexities read;
  std::size_t number = 0;
  while (!pass_log_text.empty()) {
    const std::size_t end = std::min(pass_log_text.find('\n'), pass_log_text.size());
    std::string_view line = pass_log_text.substr(0, end);
    pass_log_text.remove_prefix(std::min(end + 1, pass_log_text.size()));
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    const auto complexity = frame_complexity(line);
    if (!complexity) return "line " + std::to_string(number) + " is not a frame of a pass-1 log";
    read.frames.push_back(*complexity);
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
