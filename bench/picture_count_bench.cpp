// Times the output check's picture count on one stream: the first run (cold
// when the caller has dropped the file from the page cache) and the median
// of the runs.
//   picture_count_bench FILE [RUNS]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "encode/output_check.h"
#include "platform/platform.h"

namespace {

double seconds_to_count(const std::string& path, std::uint64_t& pictures) {
  const auto start = std::chrono::steady_clock::now();
  const auto counted = kobl::count_pictures(path);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (!counted) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::exit(1);
  }
  pictures = *counted;
  return took.count();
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
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) times.push_back(seconds_to_count(path, pictures));
  const double first = times.front();
  std::sort(times.begin(), times.end());
  const double median = times[times.size() / 2];
  std::printf("size_mib=%.1f pictures=%llu first_s=%.3f median_s=%.3f mib_per_s=%.0f\n", mib,
              static_cast<unsigned long long>(pictures), first, median, mib / median);
  return 0;
}
