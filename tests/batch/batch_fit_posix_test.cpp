// --fit: pass 1 of every item before any pass 2, each item's rate from its
// pass 1 within one size, the plan told before pass 2, and never a fit
// claimed that is not. The fake encoder's pass-1 logs say what each item
// needs; its streams have real headers (25 pictures a second).

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>

#include "batch/batch_fixture.h"
#include "batch/mpeg_pieces.h"

namespace kobl {
namespace {

using test::BatchFolder;
using test::FakeEncoder;
using test::Finished;
using test::lavc_value;
using test::value_after;

// A frame's lambda in the fake's pass-1 logs: four times the lowest of I
// frames (2 times 0.8), so that each item can use five times its bits.
const std::string needs = " quality 944 complexity ";

class FitFolder : public BatchFolder {
 public:
  FitFolder() {
    test::write_mpeg_pieces(encoder());
    test::write_mpeg_pieces(encoder(), "big", 10'000, 10'000);
    encoder().plan("mpeg" + needs + "20000");
  }
  // 300 frames each (298 and 2 B-frames): 12 s.
  void three_items() const {
    write_ecl({{work("easy.avi"), work("easy.m2v"), 298},
               {work("medium.avi"), work("medium.m2v"), 298},
               {work("hard.avi"), work("hard.m2v"), 298}});
    encoder().plan_for_output("medium.m2v", "mpeg" + needs + "60000");
    encoder().plan_for_output("hard.m2v", "mpeg" + needs + "100000");
  }
  // Each call's output, pass and rate, in call order.
  struct Pass {
    std::string output;
    int pass = 0;
    int rate = 0;
    std::int64_t started = 0;
    std::int64_t ended = 0;
  };
  std::vector<Pass> passes() const {
    std::vector<Pass> all;
    for (int n = 1; n <= encoder().calls(); ++n) {
      const auto call = encoder().call(n);
      all.push_back({std::filesystem::path(value_after(call.args, "-o")).filename().string(),
                     std::stoi(lavc_value(call.args, "vpass")),
                     std::stoi(lavc_value(call.args, "vbitrate")), call.started_ns,
                     call.ended_ns.value_or(0)});
    }
    return all;
  }
  bool pass_logs_left() const {
    const std::regex log(R"(kobl-\d+(-\d+)?(\.log|-0\.log))");
    for (const auto& entry : std::filesystem::directory_iterator(work("")))
      if (std::regex_match(entry.path().filename().string(), log)) return true;
    return false;
  }
};

// Each output's pass-2 rate.
std::map<std::string, int> second_rates(const std::vector<FitFolder::Pass>& passes) {
  std::map<std::string, int> rates;
  for (const auto& pass : passes)
    if (pass.pass == 2) rates[pass.output] = pass.rate;
  return rates;
}

// Every pass 1 ended before any pass 2 began.
void expect_pass_ones_first(const std::vector<FitFolder::Pass>& passes) {
  for (const auto& first : passes)
    for (const auto& second : passes)
      if (first.pass == 1 && second.pass == 2) {
        EXPECT_LE(first.ended, second.started);
      }
}

// The ECL's 4000 kbit/s for each of 3 items of 12 s plan 18,000,000 bytes;
// what pass 1 found shares them 1:3:5.
TEST(BatchFit, PassOneOfEveryItemFirstThenRatesByWhatEachNeeds) {
  for (const char* style : {"lines", "json"}) {
    SCOPED_TRACE(style);
    FitFolder folder;
    folder.three_items();
    const Finished run =
        folder.run({"--fit", "18M", "--jobs", "2", std::string("--progress=") + style, "list.ecl"});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    const auto passes = folder.passes();
    ASSERT_EQ(passes.size(), 6U);
    expect_pass_ones_first(passes);
    for (const auto& pass : passes)
      if (pass.pass == 1) {
        EXPECT_EQ(pass.rate, 4000) << "pass 1 at the ECL's rate";
      }
    auto rates = second_rates(passes);
    ASSERT_EQ(rates.size(), 3U);
    EXPECT_NEAR(rates["medium.m2v"], 3.0 * rates["easy.m2v"], 3);
    EXPECT_NEAR(rates["hard.m2v"], 5.0 * rates["easy.m2v"], 5);
    const double bytes =
        (rates["easy.m2v"] + rates["medium.m2v"] + rates["hard.m2v"]) * 1000.0 * 12 / 8;
    EXPECT_LE(bytes, 17'640'000) << "2.0 % below the size";
    EXPECT_GE(bytes, 17'640'000 - 3 * 1500) << "and no further";
    EXPECT_FALSE(folder.pass_logs_left());
    const std::vector<std::string> expected =
        style == std::string("lines")
            ? std::vector<std::string>{"Fit into 18000000 bytes (18.0 MB): pass 2 aims at "
                                       "17640000 bytes, 2.0 % below.\n",
                                       "  item 1: 4000 -> " + std::to_string(rates["easy.m2v"]) +
                                           " kbit/s, ",
                                       "  item 3: 4000 -> " + std::to_string(rates["hard.m2v"]) +
                                           " kbit/s, ",
                                       "--fit: the outputs take "}
            : std::vector<std::string>{
                  R"({"event":"fit_plan","size":18000000,"aim":17640000,"finished_bytes":0,)",
                  R"({"item":2,"ecl_rate":4000,"rate":)" + std::to_string(rates["medium.m2v"]) +
                      ",",
                  R"("short_of_size":false,"items":[{"item":1,)"};
    for (const auto& text : expected)
      EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
  }
}

// 3 items of 12 s at 1000 kbit/s take 4,500,000 bytes, the margin below.
TEST(BatchFit, ASizeTooSmallIsRefusedBeforePassTwo) {
  FitFolder folder;
  folder.three_items();
  const Finished run = folder.run({"--fit", "1000000", "--progress=lines", "list.ecl"});
  EXPECT_EQ(run.code, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("--fit 1000000 is too small for these items at 1000 kbit/s, the least "
                         "that is fit to watch: it takes at least 4591838 bytes (4.6 MB). No "
                         "pass 2 was run."),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("FAILED: not encoded: --fit is too small"), std::string::npos);
  for (const auto& pass : folder.passes()) EXPECT_EQ(pass.pass, 1);
  EXPECT_FALSE(folder.pass_logs_left());
  for (const char* output : {"easy.m2v", "medium.m2v", "hard.m2v"})
    EXPECT_FALSE(std::filesystem::exists(folder.work(output))) << "pass 1's stream is no output";
}

// Outputs of 3,000,000 bytes each where 4,000,000 are allowed for two: the
// first item (as far over its prediction as the other) is encoded again,
// both passes, at a rate lowered by the excess (no lower than 1000 kbit/s).
TEST(BatchFit, OverTheSizeOneItemIsEncodedAgainOnce) {
  struct Case {
    const char* pieces;  // of the encode done again
    int code;
    const char* told;
  };
  for (const Case& c : {Case{"mpeg", 0, "--fit: the outputs now take "},
                        Case{"big", 1, "--fit: the outputs still take "}}) {
    SCOPED_TRACE(c.pieces);
    FitFolder folder;
    folder.write_ecl({{folder.work("a.avi"), folder.work("a.m2v"), 298},
                      {folder.work("b.avi"), folder.work("b.m2v"), 298}});
    folder.encoder().plan("mpeg pieces big" + needs + "20000");
    folder.encoder().plan(6, std::string("mpeg pieces ") + c.pieces + needs + "20000");
    const Finished run =
        folder.run({"--fit", "4000000", "--jobs", "1", "--progress=lines", "list.ecl"});
    EXPECT_EQ(run.code, c.code) << run.out << run.err;
    const auto passes = folder.passes();
    ASSERT_EQ(passes.size(), 6U) << run.out;
    EXPECT_EQ(passes[4].output, "a.m2v");
    EXPECT_EQ(passes[4].pass, 1);
    EXPECT_EQ(passes[5].output, "a.m2v");
    EXPECT_EQ(passes[5].pass, 2);
    EXPECT_EQ(passes[5].rate, 1000);
    EXPECT_LT(passes[5].rate, passes[2].rate);
    EXPECT_NE(run.out.find("bytes more than the size; item 1, furthest above its prediction, is "
                           "encoded again at 1000 kbit/s."),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(c.told), std::string::npos) << run.out;
    EXPECT_FALSE(folder.pass_logs_left());
  }
}

// An AviSynth item's trim is widened around each of its runs, pass 1 and
// pass 2 alike, and put back after each: the script ends as it was.
TEST(BatchFit, AnAviSynthScriptIsWidenedForBothPassesAndPutBack) {
  FitFolder folder;
  const std::string script = "AviSource(\"a.avi\")\r\ntrim(0,297)\r\n";
  test::write_file(folder.work("s.avs"), script);
  folder.write_ecl({{folder.work("s.avs"), folder.work("s.m2v"), 298},
                    {folder.work("b.avi"), folder.work("b.m2v"), 298}});
  const Finished run = folder.run({"--fit", "9M", "--jobs", "1", "list.ecl"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  std::vector<std::string> seen;
  for (int n = 1; n <= folder.encoder().calls(); ++n)
    if (const auto call = folder.encoder().call(n); call.avs) seen.push_back(*call.avs);
  ASSERT_EQ(seen.size(), 2U) << "pass 1 and pass 2 of the script's item";
  EXPECT_EQ(seen[0], seen[1]) << "both passes read the same frames";
  EXPECT_NE(seen[0], script) << "widened for the B-frames";
  EXPECT_EQ(test::read_file(folder.work("s.avs")), script) << "put back";
}

// A finished output counts with its own size; the rest share what is left.
TEST(BatchFit, ResumedItemsCountWithTheirRealSizes) {
  FitFolder folder;
  folder.three_items();
  ASSERT_EQ(folder.run({"--items", "1", "list.ecl"}).code, 0);
  const auto finished = std::filesystem::file_size(folder.work("easy.m2v"));
  const int before = folder.encoder().calls();
  const Finished run = folder.run({"--fit", "18M", "--resume", "--progress=lines", "list.ecl"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("  finished before: " + std::to_string(finished) + " bytes"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("  item 1: "), std::string::npos) << "no share for it";
  EXPECT_EQ(folder.encoder().calls(), before + 4);
  const auto rates = second_rates(folder.passes());
  const double bytes = (rates.at("medium.m2v") + rates.at("hard.m2v")) * 1000.0 * 12 / 8;
  EXPECT_NEAR(bytes, 17'640'000.0 - static_cast<double>(finished), 2 * 1500);
  EXPECT_NEAR(rates.at("hard.m2v"), 5.0 / 3 * rates.at("medium.m2v"), 3);
}

// A chunked item's fitted rate is spread over its chunks as its own is;
// every chunk's pass 1 runs before any pass 2.
TEST(BatchFit, ChunksShareTheirItemsFittedRate) {
  FitFolder folder;
  FakeEncoder decoder(std::filesystem::path(folder.work("")).parent_path() / "decoder");
  decoder.plan("missing");
  folder.write_ecl({{folder.work("long.mkv"), folder.work("long.m2v"), 598},
                    {folder.work("short.mkv"), folder.work("short.m2v"), 298}});
  folder.encoder().plan_for_output("long.m2v.chunk-1.m2v", "mpeg" + needs + "60000");
  folder.encoder().plan_for_output("short.m2v", "mpeg" + needs + "40000");
  const Finished run = folder.run({"--fit", "18M", "--chunks", "2", "--ffmpeg", decoder.path(),
                                   "--progress=lines", "list.ecl"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  const auto passes = folder.passes();
  ASSERT_EQ(passes.size(), 6U);
  expect_pass_ones_first(passes);
  std::smatch planned;
  ASSERT_TRUE(std::regex_search(run.out, planned, std::regex(R"(  item 1: 4000 -> (\d+) kbit/s)")))
      << run.out;
  const int item_rate = std::stoi(planned[1].str());
  const auto rates = second_rates(passes);
  const int first = rates.at("long.m2v.chunk-1.m2v"), second = rates.at("long.m2v.chunk-2.m2v");
  EXPECT_NEAR((first + second) / 2.0, item_rate, 1);
  EXPECT_NEAR(first, 3.0 * second, 3);
  EXPECT_FALSE(folder.pass_logs_left());
}

}  // namespace
}  // namespace kobl
