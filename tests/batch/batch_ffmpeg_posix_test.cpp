// kobl-batch with ffmpeg as the encoder: a fake encoder named ffmpeg in a
// folder of its own gets the item's ffmpeg line for each pass, its status
// lines give the progress, its pass log goes with the item's, and options
// it has no word for stop the batch before anything is encoded.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "batch/batch_fixture.h"
#include "chunk/synthetic_stream.h"
#include "encode/ffmpeg_line.h"
#include "jobs/ecl_loader.h"
#include "platform/platform.h"

namespace kobl {
namespace {

using test::BatchFolder;
using test::FakeEncoder;
using test::Finished;

std::string value_after(const std::vector<std::string>& args, const std::string& option) {
  const auto at = std::find(args.begin(), args.end(), option);
  return at != args.end() && at + 1 != args.end() ? *(at + 1) : std::string();
}

// The batch folder whose settings name a fake ffmpeg.
class FfmpegFolder : public BatchFolder {
 public:
  explicit FfmpegFolder(const std::string& lavparam = "vqmin=1")
      : ffmpeg_(std::filesystem::path(work("")).parent_path() / "bin", "ffmpeg") {
    settings("", ffmpeg_.path(), lavparam);
  }
  const FakeEncoder& ffmpeg() const { return ffmpeg_; }
  // Every file in work/ whose name matches.
  std::vector<std::string> left(const std::string& pattern) const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(work("")))
      if (std::regex_match(entry.path().filename().string(), std::regex(pattern)))
        found.push_back(entry.path().filename().string());
    return found;
  }

 private:
  FakeEncoder ffmpeg_;
};

TEST(BatchFfmpeg, EachPassRunsTheItemsFfmpegLine) {
  FfmpegFolder folder;
  folder.write_ecl({{folder.work("a.avi"), folder.work("a.m2v")}});
  folder.ffmpeg().plan("output status 10 0.01");
  const Finished run = folder.run({"--jobs=1", "--progress=lines", "list.ecl"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;

  JobTable table;
  load_ecl_file(folder.work("list.ecl"), table);
  const EncoderTexts texts{folder.ffmpeg().path(), "", "vqmin=1"};
  ASSERT_EQ(folder.ffmpeg().calls(), 2);
  for (int pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE(pass);
    auto line = std::get<CommandLine>(build_ffmpeg_command(table.items[0], pass, texts));
    line.arguments.erase(line.arguments.begin());
    EXPECT_EQ(folder.ffmpeg().call(pass).args, line.arguments);
  }
  EXPECT_TRUE(std::filesystem::exists(folder.work("a.m2v")));
  EXPECT_EQ(folder.encoder().calls(), 0);
}

// Progress from ffmpeg's status lines reaches the JSON events; its failure
// is told as ffmpeg's.
struct ReportCase {
  const char* label;
  const char* plan;
  int code;
  const char* expected;  // a pattern found in the JSON lines
};

class FfmpegReports : public ::testing::TestWithParam<ReportCase> {};

TEST_P(FfmpegReports, AsWithMencoder) {
  FfmpegFolder folder;
  folder.write_ecl({{folder.work("a.avi"), folder.work("a.m2v"), 40}});
  folder.ffmpeg().plan(GetParam().plan);
  const Finished run = folder.run({"--jobs=1", "--progress=json", "list.ecl"});
  EXPECT_EQ(run.code, GetParam().code) << run.out << run.err;
  EXPECT_TRUE(std::regex_search(run.out, std::regex(GetParam().expected))) << run.out;
  EXPECT_EQ(run.out.find("mencoder"), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Batch, FfmpegReports,
    ::testing::Values(ReportCase{"progress", "output status 30 0.05", 0,
                                 R"("event":"progress","item":1,"pass":[12],"frame":[1-9])"},
                      ReportCase{"exit_code", "output exit 1", 1, "ffmpeg ended with exit code 1"},
                      ReportCase{"last_lines", "missing say Conversion_failed! exit 1", 1,
                                 "Conversion failed!\"\\]"}),
    [](const auto& info) { return std::string(info.param.label); });

// With its own pass log the item's run leaves neither KOBL's nor ffmpeg's.
TEST(BatchFfmpeg, OwnPassLogsLeaveNoPassLog) {
  FfmpegFolder folder;
  folder.write_ecl(
      {{folder.work("a.avi"), folder.work("a.m2v")}, {folder.work("b.avi"), folder.work("b.m2v")}});
  folder.ffmpeg().plan("output passlog");
  const Finished run = folder.run({"--jobs=2", "--progress=lines", "list.ecl"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  ASSERT_EQ(folder.ffmpeg().calls(), 4);
  std::set<std::string> logs;
  for (int n = 1; n <= 4; ++n)
    logs.insert(value_after(folder.ffmpeg().call(n).args, "-passlogfile"));
  EXPECT_EQ(logs, (std::set<std::string>{"kobl-1", "kobl-2"}));
  EXPECT_EQ(folder.left(R"(kobl-\d+.*\.log)"), std::vector<std::string>{});
}

// An option ffmpeg has no word for stops the batch before any encode,
// named in one line with what to do.
struct RefusedCase {
  const char* label;
  const char* lavparam;
  std::vector<std::string> options;
  const char* named;
};

class FfmpegRefuses : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(FfmpegRefuses, BeforeAnyEncode) {
  FfmpegFolder folder(GetParam().lavparam);
  folder.write_ecl({{folder.work("a.avi"), folder.work("a.m2v")}});
  std::vector<std::string> arguments = GetParam().options;
  arguments.insert(arguments.end(), {"--progress=lines", "list.ecl"});
  const Finished run = folder.run(arguments);
  EXPECT_EQ(run.code, 2) << run.out << run.err;
  EXPECT_EQ(folder.ffmpeg().calls(), 0);
  EXPECT_NE(run.err.find(GetParam().named), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("choose mencoder as the encoder"), std::string::npos) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Batch, FfmpegRefuses,
    ::testing::Values(RefusedCase{"turbo", "vqmin=1:turbo", {}, "turbo"},
                      RefusedCase{
                          "unknown_key", "vqmin=1", {"--lavcopts", "nosuchkey=3"}, "nosuchkey=3"},
                      RefusedCase{"filter", "vqmin=1", {"--filter", "-vf pp=lb"}, "pp=lb"}),
    [](const auto& info) { return std::string(info.param.label); });

// --chunks: each chunk's pass is one ffmpeg that reads the item's own
// source and cuts its frames; no decoder, no pipe; nothing left behind.
TEST(BatchFfmpeg, ChunksReadTheItemsSourceThemselves) {
  FfmpegFolder folder;
  const auto bin = std::filesystem::path(folder.ffmpeg().path()).parent_path();
  for (int k = 1; k <= 12; ++k) {
    test::StreamShape shape;
    for (int i = 0; i < k; ++i) shape.picture_bytes.push_back(i == 0 ? 100 : 60);
    test::write_file((bin / ("mpeg." + std::to_string(k))).string(), test::synthetic_stream(shape));
  }
  folder.ffmpeg().plan("mpeg");
  folder.ffmpeg().plan_for_output("movie.m2v.chunk-1.m2v", "mpeg complexity 3000");
  folder.write_ecl({{folder.work("movie.mkv"), folder.work("movie.m2v"), 598}});
  const Finished run = folder.run({"--chunks", "2", "--jobs", "2", "--ffmpeg",
                                   folder.work("no-decoder"), "--progress=lines", "list.ecl"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;

  ASSERT_EQ(folder.ffmpeg().calls(), 4);
  std::map<std::string, std::string> rate;  // pass 2's -b:v by chunk
  for (int n = 1; n <= 4; ++n) {
    const auto args = folder.ffmpeg().call(n).args;
    const std::string out = args.back();
    const std::string k = out.substr(out.size() - 5, 1);
    SCOPED_TRACE(out);
    EXPECT_EQ(out, "file:" + folder.work("movie.m2v.chunk-" + k + ".m2v"));
    EXPECT_EQ(value_after(args, "-i"), "file:" + folder.work("movie.mkv"));
    EXPECT_EQ(value_after(args, "-passlogfile"), "kobl-1-" + k);
    EXPECT_EQ(value_after(args, "-frames:v"), "300");
    EXPECT_EQ(value_after(args, "-vf").substr(0, 25),
              k == "1" ? "trim=start_frame=0:end_fr" : "trim=start_frame=300:end_");
    if (value_after(args, "-pass") == "2") rate[k] = value_after(args, "-b:v");
  }
  ASSERT_EQ(rate.size(), 2U);
  EXPECT_GT(std::stoi(rate["1"]), std::stoi(rate["2"])) << "the hard chunk gets more";
  EXPECT_EQ(folder.left(R"(.*\.chunk-\d+\.m2v|kobl-.*\.(log|y4m))"), std::vector<std::string>{});
  EXPECT_EQ(folder.encoder().calls(), 0);
}

// With no encoder set (no mencpath=, no --mencoder), mencoder on PATH is
// taken, else ffmpeg on PATH.
struct FoundCase {
  const char* label;
  bool mencoder_on_path;
  int mencoder_calls;
  int ffmpeg_calls;
};

class EncoderOnPath : public ::testing::TestWithParam<FoundCase> {};

TEST_P(EncoderOnPath, MencoderElseFfmpeg) {
  BatchFolder folder;
  const auto base = std::filesystem::path(folder.work("")).parent_path();
  const FakeEncoder mencoder(base / "mencoder-bin", "mencoder");
  const FakeEncoder ffmpeg(base / "ffmpeg-bin", "ffmpeg");
  // The tools the fake encoders use, and no real encoder.
  const auto tools = base / "tools";
  std::filesystem::create_directories(tools);
  for (const char* tool : {"dirname", "flock", "cat", "date", "sed", "cut", "seq", "grep", "sleep"})
    std::filesystem::create_symlink(platform::find_program(tool), tools / tool);
  std::string path = tools.string() + ":" + (base / "ffmpeg-bin").string();
  if (GetParam().mencoder_on_path) path = (base / "mencoder-bin").string() + ":" + path;
  test::write_file(folder.settings_file(), "lavparam=vqmin=1\r\nmfilter=\r\n");
  folder.write_ecl({{folder.work("a.avi"), folder.work("a.m2v")}});
  auto environment = folder.environment();
  environment["PATH"] = path;
  test::BatchProgram program(folder.work(""), {"--jobs=1", "--progress=lines", "list.ecl"},
                             environment);
  const Finished run = program.wait();
  EXPECT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_EQ(mencoder.calls(), GetParam().mencoder_calls);
  EXPECT_EQ(ffmpeg.calls(), GetParam().ffmpeg_calls);
}

INSTANTIATE_TEST_SUITE_P(Batch, EncoderOnPath,
                         ::testing::Values(FoundCase{"mencoder_first", true, 2, 0},
                                           FoundCase{"else_ffmpeg", false, 0, 2}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace kobl
