// Times the output check's picture count on one stream: the first run (cold
// when the caller has dropped the file from the page cache) and the median
// of the runs, in wall time and in processor time (which a loaded machine
// disturbs less).
//   picture_count_bench FILE [RUNS]

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "encode/output_check.h"
#include "platform/platform.h"

namespace {

struct Took {
  double wall = 0;
  double processor = 0;
  bool operator<(const Took& other) const { return wall < other.wall; }
};

Took time_to_count(const std::string& path, std::uint64_t& pictures) {
  const auto start = std::chrono::steady_clock::now();
  const std::clock_t start_processor = std::clock();
  const auto counted = kobl::count_pictures(path);
  const double processor = static_cast<double>(std::clock() - start_processor) / CLOCKS_PER_SEC;
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  if (!counted) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::exit(1);
  }
  pictures = *counted;
  return {wall.count(), processor};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: picture_count_bench FILE [RUNS]\n");
    return 2;
  }
  const std::string path = argv[1];
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const double mib = static_cast<double>(kobl::platform::file_size(path).value_or(0)) / 1048576;
  std::uint64_t pictures = 0;
  std::vector<Took> times;
  for (int i = 0; i < runs; ++i) times.push_back(time_to_count(path, pictures));
  const Took first = times.front();
  std::sort(times.begin(), times.end());
  const Took median = times[times.size() / 2];
  std::printf(
      "size_mib=%.1f pictures=%llu first_s=%.3f first_cpu_s=%.3f median_s=%.3f "
      "median_cpu_s=%.3f mib_per_s=%.0f\n",
      mib, static_cast<unsigned long long>(pictures), first.wall, first.processor, median.wall,
      median.processor, mib / median.wall);
  return 0;
}
