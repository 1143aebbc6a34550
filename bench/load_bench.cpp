// Loading a huge ECL file: the time and the extra peak memory of
// load_ecl_file on a file of 1 GiB without "[" and on one whose first item
// section goes on with 1 GiB of text without "[" (a big file picked in the
// dialog by mistake). The loader's rules need only the first 2000 characters
// of each; whatever it costs beyond that is reading it does not need.
// Each case runs in a child process of its own, so that its peak memory
// (ru_maxrss) is not the other case's. The files are written to a fresh
// folder under $TMPDIR (or /tmp) and removed afterwards; they are read back
// from the page cache, so the time is the loader's, not the disk's.
//
// Usage: load_bench [MiB]   (default 1024)

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "jobs/ecl_loader.h"

namespace {

namespace fs = std::filesystem;

constexpr double target_ms = 50;
constexpr double target_extra_mib = 10;

// A fresh folder, removed with what it holds when the bench ends.
class ScratchFolder {
 public:
  ScratchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kobl-load-bench.XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder");
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

// `head`, then `mib` MiB of text lines without "[".
void write_file(const std::string& path, const std::string& head, std::size_t mib) {
  const std::string line = "chapter=00:00:00.000 the quick brown fox jumps over the lazy dog\n";
  std::string block;
  while (block.size() + line.size() <= (1u << 20)) block += line;
  block.resize(1u << 20, '.');
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) throw std::runtime_error("cannot create " + path);
  bool written = std::fwrite(head.data(), 1, head.size(), file) == head.size();
  for (std::size_t i = 0; written && i < mib; ++i)
    written = std::fwrite(block.data(), 1, block.size(), file) == block.size();
  if (std::fclose(file) != 0 || !written) throw std::runtime_error("cannot write " + path);
}

rusage own_usage() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage;
}

double peak_mib(const rusage& usage) {
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

double cpu_ms(const rusage& usage) {
  const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// In the child: one load, its figures on standard output.
[[noreturn]] void measure(const std::string& label, const std::string& path) {
  auto table = std::make_unique<kobl::JobTable>();
  const rusage before = own_usage();
  const auto start = std::chrono::steady_clock::now();
  const kobl::LoadResult result = kobl::load_ecl_file(path, *table);
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  const rusage after = own_usage();
  const double extra = peak_mib(after) - peak_mib(before);
  std::printf("%s\n  load %.1f ms (CPU %.1f ms), extra peak memory %.1f MiB (peak %.1f MiB)\n",
              label.c_str(), took.count(), cpu_ms(after) - cpu_ms(before), extra, peak_mib(after));
  std::printf("  status:%s\n", kobl::load_status_text(*table, result).c_str());
  const bool met = took.count() < target_ms && extra < target_extra_mib;
  std::printf("  target: < %.0f ms and < %.0f MiB extra -> %s\n", target_ms, target_extra_mib,
              met ? "met" : "MISSED");
  std::fflush(stdout);
  std::_Exit(0);
}

bool run_case(const std::string& label, const std::string& path) {
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) measure(label, path);
  int status = 0;
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
  if (mib == 0) {
    std::fprintf(stderr, "usage: load_bench [MiB]\n");
    return 2;
  }
  try {
    const ScratchFolder folder;
    const std::string size = std::to_string(mib) + " MiB";
    const std::string item = "[item1]\nname=clip.avi\nvid_file=clip.m2v\nencode_last=100\n";
    write_file(folder.file("plain.ecl"), "", mib);
    write_file(folder.file("item.ecl"), item, mib);
    bool ok = run_case(size + " without \"[\"", folder.file("plain.ecl"));
    ok =
        run_case("an item section, then " + size + " without \"[\"", folder.file("item.ecl")) && ok;
    return ok ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "load_bench: %s\n", error.what());
    return 1;
  }
}
