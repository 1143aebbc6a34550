// Times the chunk join and the buffer check on given chunk streams: the join
// of all of them into OUTPUT (written beside it and renamed), then the check
// over the joined file, each the median of RUNS, wall and processor time.
//   stream_join_bench OUTPUT RUNS CHUNK...

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "encode/chunk/stream_join.h"
#include "encode/chunk/vbv_check.h"
#include "platform/platform.h"

namespace {

struct Took {
  double wall = 0;
  double processor = 0;
  bool operator<(const Took& other) const { return wall < other.wall; }
};

template <class Work>
Took median_of(int runs, Work work) {
  std::vector<Took> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t start_processor = std::clock();
    work();
    const double processor = static_cast<double>(std::clock() - start_processor) / CLOCKS_PER_SEC;
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    times.push_back({wall.count(), processor});
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void fail(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: stream_join_bench OUTPUT RUNS CHUNK...\n");
    return 2;
  }
  const std::string output = argv[1];
  const int runs = std::max(1, std::atoi(argv[2]));
  const std::vector<std::string> chunks(argv + 3, argv + argc);
  const Took join = median_of(runs, [&] {
    if (const auto problem = kobl::chunk::join_files(chunks, output)) fail(*problem);
  });
  std::int64_t underflow = -1;
  const Took check = median_of(runs, [&] {
    // Mapped, as the item run checks its joined output.
    const auto mapped = kobl::platform::MappedFile::open(output);
    if (!mapped) fail("cannot read " + output);
    underflow = kobl::chunk::check_vbv(mapped->bytes(), 0.9, {}).first_underflow.value_or(-1);
  });
  const double mib = static_cast<double>(kobl::platform::file_size(output).value_or(0)) / 1048576;
  std::printf(
      "size_mib=%.1f join_s=%.3f join_cpu_s=%.3f join_mib_per_s=%.0f check_s=%.3f "
      "check_cpu_s=%.3f check_mib_per_s=%.0f first_underflow=%lld\n",
      mib, join.wall, join.processor, mib / join.wall, check.wall, check.processor,
      mib / check.wall, static_cast<long long>(underflow));
  return 0;
}
