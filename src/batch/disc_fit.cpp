/*
 * Shares a size in bytes among video items as average rates. plan_fit asks bounds for each item's
 * least and most bits, refuses the size when the leasts alone overrun the budget, and hands out
 * the mosts when they fit together. Between the two, common_quantizer finds one quantiser for all,
 * bits_at reads each item's bits from it, and share_of turns them into whole kbit/s. Sums are kept
 * in bits, as doubles.
 */
#include "batch/disc_fit.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kobl::batch {

namespace {

constexpr double bits_per_kbit = 1000;

struct Unit {
  std::string_view suffix;
  double factor;
};

// Longest first, so that "Mi" is not read as "M".
constexpr Unit units[] = {{"Ki", 1024.0},
                          {"Mi", 1024.0 * 1024},
                          {"Gi", 1024.0 * 1024 * 1024},
                          {"k", 1e3},
                          {"K", 1e3},
                          {"M", 1e6},
                          {"G", 1e9},
                          {"", 1}};

// With no frame rate the length is 0, which makes both bounds 0 and, in share_of, the rate too.
double seconds(const FitItem& item) {
  return item.frame_rate > 0 ? static_cast<double>(item.frames) / item.frame_rate : 0;
}

// An item's bits between what it must have and what it can use.
struct Bounds {
  double least = 0;
  double most = 0;
  FitLimit top = FitLimit::max_rate;
};

Bounds bounds(const FitItem& item) {
  const double length = seconds(item);
  std::int64_t cap = main_level_rate;
  if (item.max_rate > 0) cap = std::min(cap, item.max_rate);
  Bounds found;
  found.most = static_cast<double>(cap) * bits_per_kbit * length;
  if (item.most_bits < found.most) {
    found.most = item.most_bits;
    found.top = FitLimit::quantizer_floor;
  }
  // Held to most so that least never passes it, as std::clamp in bits_at requires. An item of 100
  // s needs 1000 * 1000 * 100 = 100,000,000 bits.
  found.least =
      std::min(static_cast<double>(lowest_useful_rate) * bits_per_kbit * length, found.most);
  return found;
}

double bits_at(const FitItem& item, const Bounds& limits, double quantizer) {
  return std::clamp(item.complexity / quantizer, limits.least, limits.most);
}

// The quantiser at which the items' bits make `budget`: their sum falls as
// it rises, so halving the interval (in its logarithm) finds it.
double common_quantizer(const std::vector<FitItem>& items, const std::vector<Bounds>& limits,
                        double budget) {
  double low = 1e-6, high = 1e12;
  for (int step = 0; step < 200; ++step) {
    const double middle = std::sqrt(low * high);
    double total = 0;
    for (std::size_t i = 0; i < items.size(); ++i) total += bits_at(items[i], limits[i], middle);
    (total > budget ? low : high) = middle;
  }
  // high moves only to a quantiser whose total is within the budget, so returning it rather than
  // low errs on the small side.
  return high;
}

FitShare share_of(const FitItem& item, const Bounds& limits, double bits) {
  FitShare share;
  share.number = item.number;
  share.ecl_rate = item.ecl_rate;
  const double length = seconds(item);
  const double rate = length > 0 ? bits / length / bits_per_kbit : 0;
  // Down, never up: a rate rounded up could carry the total over.
  share.rate = static_cast<std::int64_t>(std::floor(rate));
  share.predicted_bytes =
      static_cast<std::uint64_t>(static_cast<double>(share.rate) * bits_per_kbit * length / 8);
  const double near = 1e-6 * std::max(limits.most, 1.0);
  // The upper limit is tested first, so an item whose least equals its most reports top.
  if (bits >= limits.most - near)
    share.limit = limits.top;
  else if (bits <= limits.least + near)
    share.limit = FitLimit::lowest_rate;
  return share;
}

}  // namespace

std::optional<std::uint64_t> parse_size(std::string_view text) {
  if (text.ends_with('B')) text.remove_suffix(1);
  for (const Unit& unit : units) {
    if (!text.ends_with(unit.suffix)) continue;
    const std::string_view number = text.substr(0, text.size() - unit.suffix.size());
    // from_chars would also take a minus sign, "inf" or "nan"; wanting a digit first keeps them
    // out.
    if (number.empty() || number.front() < '0' || number.front() > '9') return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    const double bytes = std::floor(value * unit.factor);
    // "0.5k" gives 500, but "0.5" floors to 0 and is no size. The upper bound keeps the cast to 64
    // bits in range.
    if (!(bytes >= 1) || bytes >= 9.2e18) return std::nullopt;
    return static_cast<std::uint64_t>(bytes);
  }
  return std::nullopt;
}

std::variant<FitPlan, FitRefused> plan_fit(const std::vector<FitItem>& items, std::uint64_t size,
                                           std::uint64_t finished_bytes) {
  FitPlan plan;
  plan.size = size;
  plan.finished_bytes = finished_bytes;
  const double aim = std::floor(static_cast<double>(size) * (1 - fit_margin));
  plan.aim = static_cast<std::uint64_t>(aim);
  std::vector<Bounds> limits;
  double least = 0, most = 0;
  for (const auto& item : items) {
    limits.push_back(bounds(item));
    least += limits.back().least;
    most += limits.back().most;
  }
  // Signed, as a double: finished outputs beyond the aim make it negative, and the test below then
  // refuses.
  const double budget = (aim - static_cast<double>(finished_bytes)) * 8;
  if (least > budget) {
    // Undoes the margin: 100,000,000 bytes / 0.98 is 102,040,816.3; rounded up, and one more
    // against rounding in the aim, that makes 102,040,818.
    const double smallest =
        (std::ceil(least / 8) + static_cast<double>(finished_bytes)) / (1 - fit_margin);
    return FitRefused{static_cast<std::uint64_t>(std::ceil(smallest)) + 1};
  }
  plan.short_of_size = most <= budget;
  const double quantizer = plan.short_of_size ? 0 : common_quantizer(items, limits, budget);
  plan.predicted_total = finished_bytes;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const double bits =
        plan.short_of_size ? limits[i].most : bits_at(items[i], limits[i], quantizer);
    plan.items.push_back(share_of(items[i], limits[i], bits));
    plan.predicted_total += plan.items.back().predicted_bytes;
  }
  return plan;
}

// Takes an output's size as proportional to its rate: 5000 kbit/s that gave 1100 bytes where 1000
// are wanted becomes 5000 * 980 / 1100, floored to 4454. An output of 0 bytes gives no ratio, so
// the rate stays.
std::int64_t rate_for_bytes(std::int64_t rate, std::uint64_t bytes, std::uint64_t wanted) {
  if (bytes == 0) return rate;
  const double aimed = static_cast<double>(wanted) * (1 - fit_margin);
  return static_cast<std::int64_t>(
      std::floor(static_cast<double>(rate) * aimed / static_cast<double>(bytes)));
}

}  // namespace kobl::batch
