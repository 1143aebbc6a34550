// --fit with the real encoder: three items of different difficulty (a still
// pattern, a moving test pattern, heavy noise; 300 frames each), once at
// the ECL's equal rates and once fitted into what those rates plan.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "batch/batch_fixture.h"
#include "encode/settings_file.h"
#include "support/probe.h"

namespace kobl {
namespace {

namespace fs = std::filesystem;

constexpr const char* mencoder = "/usr/bin/mencoder";

// PSNR of the stream against its source, frames paired by their numbers:
// a raw stream and an AVI have different time bases.
double psnr(const std::string& stream, const std::string& source) {
  // With a time base of 1/25, setpts=N stamps frame N at N/25 s in both inputs, so frame 50 of the
  // stream meets frame 50 of the AVI at 2 s.
  const std::string pair = "settb=1/25,setpts=N";
  // ffmpeg logs the psnr summary to standard error, hence 2>&1; sed then prints only the number
  // after "average:".
  const std::string text = test::output_of(
      "ffmpeg -hide_banner -nostats -i '" + stream + "' -i '" + source + "' -lavfi '[0:v]" + pair +
      "[a];[1:v]" + pair +
      "[b];[a][b]psnr' -f null - 2>&1 | sed -n 's/.* average:\\([0-9.]*\\).*/\\1/p'");
  // Without a summary the result is 0, which also becomes the run's lowest value; stod would throw
  // on empty text.
  return text.empty() ? 0 : std::stod(text);
}

TEST(BatchFitMencoder, FillsTheSizeAndLiftsTheHardestItem) {
  if (!fs::exists(mencoder) || test::output_of("command -v ffmpeg").empty())
    GTEST_SKIP() << "needs mencoder and ffmpeg";
  test::BatchFolder folder;
  folder.settings("", mencoder, default_libav_text);
  const std::map<std::string, std::string> sources{
      {"still", "smptebars=size=352x288:rate=25"},
      {"moving", "testsrc2=size=352x288:rate=25"},
      {"noise", "testsrc2=size=352x288:rate=25,noise=alls=80:allf=t+u"},
  };
  std::vector<test::EclEntry> entries;
  // The map is walked by name, so the ECL's items are moving, noise and still, in that order.
  for (const auto& [name, source] : sources) {
    const std::string clip = folder.work(name + ".avi");
    // FFV1 is lossless, so psnr() later compares with the very frames that the encoder read, and
    // both runs get the same noise.
    const std::string make = "ffmpeg -v error -y -f lavfi -i '" + source +
                             "' -frames:v 300 -pix_fmt yuv420p -c:v ffv1 '" + clip + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    // Last frame 298 and the two B-frames of gop_m=3 make up the clip's 300 frames, 12 s at 25 a
    // second.
    entries.push_back({clip, folder.work(name + ".m2v"), 298});
  }
  // 2000 kbit/s each over 12 s: 9,000,000 bytes planned.
  std::string ecl = test::ecl_text(entries);
  // ecl_text() gives each item 4000. Searching again from the same place still moves on, since the
  // replaced text no longer matches.
  for (auto at = ecl.find("avg=4000"); at != std::string::npos; at = ecl.find("avg=4000", at))
    ecl.replace(at, 8, "avg=2000");
  test::write_file(folder.work("list.ecl"), ecl);

  struct Measured {
    std::uintmax_t bytes = 0;
    std::map<std::string, double> psnr;
    double lowest = 1e9;
  };
  const auto measure = [&] {
    Measured measured;
    for (const auto& entry : entries) {
      measured.bytes += fs::file_size(entry.vid_file);
      const double value = psnr(entry.vid_file, entry.name);
      measured.psnr[fs::path(entry.name).stem().string()] = value;
      measured.lowest = std::min(measured.lowest, value);
    }
    return measured;
  };
  const auto equal_run = folder.run({"--jobs=2", "--progress=lines", "list.ecl"});
  ASSERT_EQ(equal_run.code, 0) << equal_run.out << equal_run.err;
  // Both runs write the same vid_file paths, so these streams have to be measured before the
  // fitted run replaces them.
  const Measured equal = measure();
  const auto fit_run = folder.run({"--fit=9000000", "--jobs=2", "--progress=lines", "list.ecl"});
  ASSERT_EQ(fit_run.code, 0) << fit_run.out << fit_run.err;
  const Measured fitted = measure();

  RecordProperty("equal_bytes", std::to_string(equal.bytes));
  RecordProperty("fit_bytes", std::to_string(fitted.bytes));
  for (const auto& [name, value] : fitted.psnr)
    RecordProperty(name + "_psnr",
                   std::to_string(equal.psnr.at(name)) + " to " + std::to_string(value));
  EXPECT_LT(equal.bytes, 9'000'000 * 3 / 4) << "the still item leaves bits unused";
  EXPECT_LE(fitted.bytes, 9'000'000U) << fit_run.out;
  // The bound is 8,730,000 bytes. An aim 2 % below the size is 8,820,000, so the streams may end
  // about 1 % short of that aim.
  EXPECT_GE(fitted.bytes, 9'000'000U * 97 / 100) << fit_run.out;
  EXPECT_GE(fitted.psnr.at("noise"), equal.psnr.at("noise") + 0.5);
  // The lowest item need not be the same one in both runs; what has to rise is the worst value.
  EXPECT_GT(fitted.lowest, equal.lowest);
  EXPECT_NE(fit_run.out.find("Fit into 9000000 bytes"), std::string::npos) << fit_run.out;
}

}  // namespace
}  // namespace kobl
