// Throughput of the core: what the program computes besides waiting for the
// encoder. Each figure should stay far below what a person can notice.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "encode/avs_trim.h"
#include "encode/build_command.h"
#include "jobs/ecl_loader.h"

namespace {

namespace fs = std::filesystem;

// Times three pieces of work on generated input: parsing a full item table, building encoder
// command lines, and editing a script file on disk and putting it back. The section text made here
// feeds all three, directly or through the full table text, so they work on items of the same
// shape. Input is prepared outside the timed loops, and the load and script benchmarks check their
// result after the loop, so a fast but wrong run is reported as an error.
std::string ecl_section(int number) {
  const std::string n = std::to_string(number);
  return "[item" + n + "]\nname=/video/source/clip" + n + ".avi\n" + "vid_file=/video/out/clip" +
         n + ".m2v\nvbr_brate_avg=4000\n" +
         "vbr_brate_max=8000\ngop_m=3\ngop_nm=4\ntop_first=1\nprogressive=1\n" +
         "alternate_scan=0\naspect_ratio=2\nencode_last=" + std::to_string(1000 + number) + "\n";
}

// A full table: 500 item sections, each after a settings section as an
// authoring tool writes them.
std::string ecl_text(int items) {
  std::string text = "; encoding control list\n";
  for (int i = 1; i <= items; ++i)
    text += "[settings" + std::to_string(i) + "]\nmode=1\n" + ecl_section(i);
  return text;
}

void BM_LoadEcl500(benchmark::State& state) {
  const std::string text = ecl_text(kobl::max_items);
  auto table = std::make_unique<kobl::JobTable>();
  for (auto _ : state) {
    // Reading uses up the stream, so each iteration needs a new one; its copy of the text is
    // therefore part of the measured time. The table is reused across iterations.
    std::istringstream in(text);
    kobl::load_ecl_stream(in, *table);
    benchmark::DoNotOptimize(table->item_count);
  }
  if (table->item_count != kobl::max_items) state.SkipWithError("items were lost");
}
BENCHMARK(BM_LoadEcl500)->Unit(benchmark::kMillisecond);

void BM_BuildCommand1000(benchmark::State& state) {
  std::vector<kobl::eclitem> items;
  for (int i = 1; i <= 500; ++i) items.emplace_back(ecl_section(i));
  const kobl::EncoderTexts texts{"/usr/bin/mencoder", "-vf scale=720:576",
                                 "vqblur=0:vqmin=1:vratetol=1835:vrc_buf_size=1835:mbd=2:trell"};
  for (auto _ : state) {
    // One iteration covers 500 items times 2 passes, 1000 commands, so the reported time is for
    // the whole batch, not for one command.
    for (const auto& item : items)
      for (int pass = 1; pass <= 2; ++pass)
        benchmark::DoNotOptimize(build_command(item, pass, texts));
  }
}
BENCHMARK(BM_BuildCommand1000)->Unit(benchmark::kMillisecond);

// A 10,000-line script whose trim line stands near the end, so that the scan
// reads nearly all of it.
class TrimScript : public benchmark::Fixture {
 public:
  void SetUp(benchmark::State&) override {
    path_ = fs::temp_directory_path() /
            ("kobl_bench_" + std::to_string(std::random_device{}()) + ".avs");
    std::ofstream out(path_, std::ios::binary);
    for (int line = 1; line <= 10000; ++line) {
      if (line == 9990) out << "trim(0,1000)\r\n";
      out << "# filter step " << line << ": Spline36Resize(720,576)\r\n";
    }
    item_ = kobl::eclitem(ecl_section(1));
    // The section's own name points to a clip, so it is replaced by the script that the trim
    // functions must open.
    item_.name = path_.string();
  }
  void TearDown(benchmark::State&) override { fs::remove(path_); }

 protected:
  fs::path path_;
  kobl::eclitem item_;
};

BENCHMARK_DEFINE_F(TrimScript, RoundTrip10000Lines)(benchmark::State& state) {
  for (auto _ : state) {
    // The restore undoes the widening within the same iteration, so the next one starts from the
    // same script.
    const auto widening = kobl::fix_avs_trim(item_);
    if (!widening || !kobl::restore_avs_trim(item_, widening->original_text))
      state.SkipWithError("the script could not be widened and put back");
  }
  std::ifstream in(path_, std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The leading newline ties the match to a line start, and binary reading keeps the CR in view.
  if (content.find("\ntrim(0,1000)\r\n") == std::string::npos)
    state.SkipWithError("the round trip did not give the script back");
}
BENCHMARK_REGISTER_F(TrimScript, RoundTrip10000Lines)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
