#pragma once
// The bits each chunk of an item gets in pass 2, from its pass-1 log.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kobl::chunk {

// What each frame of a chunk needs, in pass-1 order (bits times quantiser).
struct Complexities {
  std::vector<double> frames;
  // The bits the frames would take at the encoder's lowest quantiser:
  // texture bits grow as the quantiser falls, motion vectors and headers
  // stay as they are.
  double most_bits = 0;
};

// A pass-1 log gives each frame's quantiser as a lambda, this many to one.
inline constexpr double lambda_per_quantizer = 118;

// Each frame's complexity from the text of the encoder's pass-1 log; the
// reason when the text is no such log (a line that does not read, no frame).
// `lowest_quantizer` is the P frames' (most_bits).
std::variant<Complexities, std::string> read_complexities(std::string_view pass_log_text,
                                                          double lowest_quantizer = 2);

// Each chunk's pass-2 average bit rate (the item's vbitrate units): in
// proportion to each chunk's complexity per frame, scaled so that the
// frame-weighted mean is item_rate; no share above max_rate when
// max_rate > 0 (what a capped chunk cannot take goes to the others).
// A chunk with no frames gets item_rate.
std::vector<std::int64_t> bitrate_shares(const std::vector<Complexities>& chunks,
                                         std::int64_t item_rate, std::int64_t max_rate);

}  // namespace kobl::chunk
