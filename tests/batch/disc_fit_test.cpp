// --fit's arithmetic: sizes as users write them, and the shares of a size
// by what each item's pass 1 found, within what each can use.

#include "batch/disc_fit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kobl::batch {
namespace {

// Units written K, M and G count in powers of 1000 and those with an "i" in powers of 1024, so
// 100KiB is 100 * 1024 = 102,400 bytes while 1.5k is 1,500. A trailing B changes nothing.
TEST(FitSize, SizesAsUsersWriteThem) {
  const std::pair<const char*, std::uint64_t> good[] = {
      {"4400000000", 4'400'000'000},
      {"4200M", 4'200'000'000},
      {"4.2G", 4'200'000'000},
      {"4.2GB", 4'200'000'000},
      {"4Gi", 4ULL << 30},
      {"700Mi", 700ULL << 20},
      {"100KiB", 102'400},
      {"1.5k", 1'500},
      {"8K", 8'000},
      {"1", 1},
  };
  for (const auto& [text, bytes] : good) EXPECT_EQ(parse_size(text), bytes) << text;
  // Each of these must give no size at all, not a partly read number: "4MiB5" is not 4 MiB. Case
  // counts for G, as "4g" is refused though "1.5k" passes, and "0.4" comes to less than one byte.
  for (const char* bad : {"", "G", "B", "-1", "0", "0.4", "4.2X", "4.2 G", "4,2G", "nan", "inf",
                          "1e30", " 4G", "4G ", "4g", "4MiB5"})
    EXPECT_EQ(parse_size(bad), std::nullopt) << bad;
}

// Items of 10 s (250 frames at 25 a second).
FitItem ten_seconds(int number, double complexity, std::int64_t max_rate = 9000,
                    double most_kbit_s = 1e9) {
  // The last value is in bits over the 10 s. Its default of 1e9 kbit/s is far beyond the aims used
  // here, so only a case that passes its own figure meets that limit.
  return {number, 250, 25, complexity, 5000, max_rate, most_kbit_s * 1000 * 10};
}

// The size whose aim (the margin below it) is `aim` bytes.
std::uint64_t size_aiming_at(double aim) {
  // Dividing by (1 - fit_margin) undoes the margin that plan_fit takes off. Rounding up keeps the
  // lost fraction of a byte from pulling the aim under the wanted figure.
  return static_cast<std::uint64_t>(std::ceil(aim / (1 - fit_margin)));
}

// `bytes_for` the items together, as the aim's kbit/s over 10 s.
double bytes_for(double kbit_s) { return kbit_s * 1000 * 10 / 8; }

TEST(FitPlan, SharesByComplexityWithinWhatEachCanUse) {
  struct Case {
    const char* what;
    std::vector<FitItem> items;
    double aim_kbit_s;  // the items' rates added up
    // In bytes, unlike the aim. bytes_for(4000) is 5,000,000 of the 15,000,000 bytes that 12000
    // kbit/s come to, which leaves 8000 kbit/s for the item still to encode.
    double finished = 0;
    std::vector<std::int64_t> rates;
    std::vector<FitLimit> limits;
    bool short_of_size = false;
  };
  using L = FitLimit;
  // In the capped case, 15000 split 1:1:6 would give 1875, 1875 and 11250. The third stops at
  // 9000, and the 6000 left is split again into 3000 each. For the easy item, 10000 split 1:1000
  // gives it about 10, so it is raised to 1000 and the other gets the remaining 9000.
  const Case cases[] = {
      {"in proportion",
       {ten_seconds(1, 1e9), ten_seconds(2, 3e9)},
       8000,
       0,
       {2000, 6000},
       {L::share, L::share}},
      {"a capped item frees bits for the others",
       {ten_seconds(1, 1e9), ten_seconds(2, 1e9), ten_seconds(3, 6e9)},
       15000,
       0,
       {3000, 3000, 9000},
       {L::share, L::share, L::max_rate}},
      {"an item at the lowest quantiser takes no more",
       {ten_seconds(1, 1e9, 0, 1000), ten_seconds(2, 1e9, 0)},
       10000,
       0,
       {1000, 9000},
       {L::quantizer_floor, L::share}},
      {"no maximum rate: Main Level's",
       {ten_seconds(1, 1e9, 0)},
       20000,
       0,
       {15000},
       {L::max_rate},
       true},
      {"an easy item keeps the lowest useful rate",
       {ten_seconds(1, 1e6, 0), ten_seconds(2, 1e9, 0)},
       10000,
       0,
       {1000, 9000},
       {L::lowest_rate, L::share}},
      {"finished outputs take their part first",
       {ten_seconds(1, 1e9)},
       12000,
       bytes_for(4000),
       {8000},
       {L::share}},
      {"every item at its most: short of the size",
       {ten_seconds(1, 1e9, 9000, 1000), ten_seconds(2, 5e9, 9000, 2000)},
       9000,
       0,
       {1000, 2000},
       {L::quantizer_floor, L::quantizer_floor},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto size = size_aiming_at(bytes_for(c.aim_kbit_s));
    const auto planned = plan_fit(c.items, size, static_cast<std::uint64_t>(c.finished));
    ASSERT_TRUE(std::holds_alternative<FitPlan>(planned));
    const auto& plan = std::get<FitPlan>(planned);
    ASSERT_EQ(plan.items.size(), c.rates.size());
    for (std::size_t i = 0; i < c.rates.size(); ++i) {
      EXPECT_EQ(plan.items[i].number, c.items[i].number);
      EXPECT_EQ(plan.items[i].ecl_rate, 5000);
      EXPECT_NEAR(plan.items[i].rate, c.rates[i], 1) << "item " << i + 1;
      EXPECT_EQ(plan.items[i].limit, c.limits[i]) << "item " << i + 1;
      // The prediction follows from the rate after rounding, not from the exact share, so the
      // bytes and the rate shown for an item agree.
      EXPECT_EQ(plan.items[i].predicted_bytes,
                static_cast<std::uint64_t>(bytes_for(static_cast<double>(plan.items[i].rate))));
    }
    EXPECT_EQ(plan.short_of_size, c.short_of_size);
    EXPECT_EQ(plan.size, size);
    EXPECT_LE(plan.predicted_total, plan.aim) << "never above the aim";
    EXPECT_LT(plan.aim, size);
    // Each rate is rounded down to a whole kbit/s: 1250 bytes over 10 s.
    if (!c.short_of_size) {
      // Two items may therefore leave at most 2500 bytes unused. Plans short of the size are
      // exempt, because their items' limits leave more than rounding does.
      EXPECT_GE(plan.predicted_total + 1250 * c.items.size(), plan.aim) << "a full disc";
    }
  }
}

TEST(FitPlan, ASizeTooSmallForTheLowestUsefulRateIsRefused) {
  // The complexities differ a thousandfold, yet the least size is the same for both items: the
  // lowest rate applies to each whatever its share would be.
  const std::vector<FitItem> items{ten_seconds(1, 1e9), ten_seconds(2, 1e6)};
  const double least = bytes_for(2 * static_cast<double>(lowest_useful_rate));
  for (const double finished : {0.0, 1e6}) {
    SCOPED_TRACE(finished);
    const auto finished_bytes = static_cast<std::uint64_t>(finished);
    // This size holds the finished bytes and the lowest rates exactly, with nothing over for the
    // margin, so it must be refused.
    const auto refused =
        plan_fit(items, static_cast<std::uint64_t>(least + finished), finished_bytes);
    ASSERT_TRUE(std::holds_alternative<FitRefused>(refused));
    const std::uint64_t smallest = std::get<FitRefused>(refused).smallest_size;
    EXPECT_GT(static_cast<double>(smallest), least + finished);
    EXPECT_LE(static_cast<double>(smallest), (least + finished) / (1 - fit_margin) + 2)
        << "no larger than it must be";
    // The size named in the refusal is fed back in, because a user who follows the message must
    // not be refused again.
    const auto fits = plan_fit(items, smallest, finished_bytes);
    ASSERT_TRUE(std::holds_alternative<FitPlan>(fits)) << "the size it names does";
    for (const auto& share : std::get<FitPlan>(fits).items)
      EXPECT_GE(share.rate, lowest_useful_rate - 1);
  }
}

// The rate is scaled by wanted over produced bytes: 5000 * 9/10 = 4500, and then the margin comes
// off as well.
TEST(FitPlan, AnOutputOverItsShareIsAimedLowerByItsExcess) {
  // 10 MB at 5000 kbit/s; 9 MB wanted, the margin below that.
  EXPECT_EQ(rate_for_bytes(5000, 10'000'000, 9'000'000),
            static_cast<std::int64_t>(std::floor(5000 * 0.9 * (1 - fit_margin))));
  EXPECT_EQ(rate_for_bytes(5000, 0, 9'000'000), 5000) << "nothing to scale by";
}

}  // namespace
}  // namespace kobl::batch
