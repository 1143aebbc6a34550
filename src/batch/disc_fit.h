#pragma once
// --fit: one size for the batch's video outputs, shared by what each item's
// pass 1 found it needs. At one quantiser every item looks alike, and a
// frame's bits fall about in inverse proportion to its quantiser, so the
// plan looks for the one quantiser at which the items' bits fill the size.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kobl::batch {

// The plan aims this far below the size: pass 2 landed up to 1.9 % above
// its target here (docs/performance.md).
inline constexpr double fit_margin = 0.02;
// Below this an item is no longer fit to watch on a DVD (kbit/s).
inline constexpr std::int64_t lowest_useful_rate = 1000;
// MPEG-2 Main Profile at Main Level allows no more (kbit/s).
inline constexpr std::int64_t main_level_rate = 15000;

// "4200M", "4.2G", "4400000000", "4Gi": k/M/G count in thousands, Ki/Mi/Gi
// in 1024s, and a "B" may follow. Empty when the text is no size above 0.
std::optional<std::uint64_t> parse_size(std::string_view text);

// What pass 1 of an item found, and what its line allows.
struct FitItem {
  int number = 0;
  std::int64_t frames = 0;
  double frame_rate = 25;     // pictures a second, from pass 1's own stream
  double complexity = 0;      // the sum over its frames of bits times quantiser
  std::int64_t ecl_rate = 0;  // kbit/s, as the ECL says
  std::int64_t max_rate = 0;  // kbit/s; 0: none
  double most_bits = 0;       // what it can use at all: its bits at the lowest quantiser
};

// What holds an item's rate where it is.
enum class FitLimit {
  share,            // its share of the size
  max_rate,         // the item's maximum rate, or Main Level's
  quantizer_floor,  // it takes no more bits at the encoder's lowest quantiser
  lowest_rate,      // held at the lowest useful rate
};

struct FitShare {
  int number = 0;
  std::int64_t ecl_rate = 0;  // kbit/s
  std::int64_t rate = 0;      // kbit/s, pass 2's average
  std::uint64_t predicted_bytes = 0;
  FitLimit limit = FitLimit::share;
};

struct FitPlan {
  std::uint64_t size = 0;            // --fit
  std::uint64_t finished_bytes = 0;  // outputs a run before finished (--resume)
  std::uint64_t aim = 0;             // what the shares aim at, the margin below the size
  std::vector<FitShare> items;
  std::uint64_t predicted_total = 0;  // finished outputs included
  bool short_of_size = false;         // every item at its limit: the total stays below
};

// The size cannot hold the items at the lowest useful rate.
struct FitRefused {
  std::uint64_t smallest_size = 0;  // the smallest --fit that would do
};

std::variant<FitPlan, FitRefused> plan_fit(const std::vector<FitItem>& items, std::uint64_t size,
                                           std::uint64_t finished_bytes);

// The average rate that lands an output of `bytes`, encoded at `rate`, at
// `wanted` bytes instead, the margin below it.
std::int64_t rate_for_bytes(std::int64_t rate, std::uint64_t bytes, std::uint64_t wanted);

}  // namespace kobl::batch
