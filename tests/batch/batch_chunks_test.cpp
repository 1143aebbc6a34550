// --chunks: an item cut into frame ranges that run side by side, pass 1 of
// every chunk before any pass 2, each pass 2 with its share of the item's
// bits, the chunks joined with time codes that run on, and nothing of the
// chunks left behind, whatever happened.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <thread>

#include "batch/batch_fixture.h"
#include "batch/mpeg_pieces.h"
#include "chunk/synthetic_stream.h"
#include "platform/platform.h"

namespace kobl {
namespace {

using test::BatchFolder;
using test::FakeEncoder;
using test::Finished;

using test::expected_stream;
using test::gop_bytes;
using test::lavc_value;
using test::picture_bytes;
using test::value_after;
using test::write_mpeg_pieces;

bool chunk_files_left(const BatchFolder& folder) {
  const std::regex chunk_file(R"(.*\.chunk-\d+\.(m2v|avs)|kobl-\d+-\d+\.(log|y4m))");
  for (const auto& entry : std::filesystem::directory_iterator(folder.work("")))
    if (std::regex_match(entry.path().filename().string(), chunk_file)) return true;
  return false;
}

// The batch folder with a fake decoder beside the fake encoder: it records
// its arguments and writes nothing, and the fake encoder reads nothing.
class ChunkFolder : public BatchFolder {
 public:
  ChunkFolder() : decoder_(std::filesystem::path(work("")).parent_path() / "decoder") {
    write_mpeg_pieces(encoder());
    encoder().plan("mpeg");
    decoder_.plan("missing");
  }
  const FakeEncoder& decoder() const { return decoder_; }
  std::vector<std::string> arguments(std::vector<std::string> more) const {
    std::vector<std::string> all{"--ffmpeg", decoder_.path(), "--progress=lines"};
    all.insert(all.end(), more.begin(), more.end());
    all.emplace_back("list.ecl");
    return all;
  }

 private:
  FakeEncoder decoder_;
};

// 600 frames (598 + 2 B-frames) in two chunks of 300; the first chunk's
// pictures need three times the bits of the second's.
TEST(BatchChunks, TwoChunksOfOneItem) {
  ChunkFolder folder;
  folder.write_ecl({{folder.work("movie.mkv"), folder.work("movie.m2v"), 598}});
  folder.encoder().plan_for_output("movie.m2v.chunk-1.m2v", "mpeg complexity 3000");
  const Finished run = folder.run(folder.arguments({"--chunks", "2", "--jobs", "2"}));
  ASSERT_EQ(run.code, 0) << run.out << run.err;

  ASSERT_EQ(folder.encoder().calls(), 4);
  std::vector<FakeEncoder::Call> pass1, pass2;
  for (int n = 1; n <= 4; ++n) {
    const auto call = folder.encoder().call(n);
    (lavc_value(call.args, "vpass") == "1" ? pass1 : pass2).push_back(call);
  }
  ASSERT_EQ(pass1.size(), 2U);
  ASSERT_EQ(pass2.size(), 2U);
  std::map<std::string, int> share;  // pass-2 vbitrate by chunk output
  for (const auto* calls : {&pass1, &pass2})
    for (const auto& call : *calls) {
      const std::string out = value_after(call.args, "-o");
      const std::string k = out.substr(out.size() - 5, 1);
      SCOPED_TRACE(out);
      EXPECT_EQ(out, folder.work("movie.m2v.chunk-" + k + ".m2v"));
      EXPECT_EQ(value_after(call.args, "-passlogfile"), "kobl-1-" + k + ".log");
      EXPECT_EQ(value_after(call.args, "-frames"), "300");
      EXPECT_NE(std::find(call.args.begin(), call.args.end(), "kobl-1-" + k + ".y4m"),
                call.args.end())
          << "the pipe is the source";
      EXPECT_EQ(lavc_value(call.args, "vrc_maxrate"), "8000") << "the item's own line";
      EXPECT_EQ(lavc_value(call.args, "keyint"), "12");
      if (calls == &pass1) {
        EXPECT_EQ(lavc_value(call.args, "vbitrate"), "4000");
      } else {
        share[k] = std::stoi(lavc_value(call.args, "vbitrate"));
      }
    }
  for (const auto& first : pass1)
    for (const auto& second : pass2) EXPECT_LE(*first.ended_ns, second.started_ns);
  EXPECT_GT(share["1"], 4000) << "the hard chunk gets more";
  EXPECT_LT(share["2"], 4000);
  EXPECT_NEAR((share["1"] + share["2"]) / 2.0, 4000, 1) << "the item's bits in all";

  ASSERT_EQ(folder.decoder().calls(), 4);
  std::set<std::string> trims;
  for (int n = 1; n <= 4; ++n) {
    const auto args = folder.decoder().call(n).args;
    EXPECT_EQ(value_after(args, "-i"), "file:" + folder.work("movie.mkv"));
    trims.insert(value_after(args, "-vf") + " > " + args.back());
  }
  EXPECT_EQ(trims,
            (std::set<std::string>{
                "trim=start_frame=0:end_frame=300,setpts=PTS-STARTPTS > file:kobl-1-1.y4m",
                "trim=start_frame=300:end_frame=600,setpts=PTS-STARTPTS > file:kobl-1-2.y4m"}));

  EXPECT_EQ(test::read_file(folder.work("movie.m2v")), expected_stream(600, true))
      << "joined byte for byte, time codes running on, one end code";
  EXPECT_FALSE(chunk_files_left(folder));
  EXPECT_NE(run.out.find("item 1 chunk 2 pass 1: "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("(2 chunks, pass-2 rates "), std::string::npos) << run.out;

  const Finished again = folder.run(folder.arguments({"--chunks", "2", "--resume"}));
  EXPECT_EQ(again.code, 0) << again.out;
  EXPECT_EQ(folder.encoder().calls(), 4) << "recorded as finished";
  EXPECT_NE(again.out.find("item 1 SKIPPED"), std::string::npos) << again.out;
}

// Below twice the shortest chunk an item stays whole, with its own line.
TEST(BatchChunks, ShortItemStaysWhole) {
  ChunkFolder folder;
  folder.write_ecl({{folder.work("a.mkv"), folder.work("a.m2v"), 497}});
  const Finished run = folder.run(folder.arguments({"--chunks", "auto", "--jobs", "2"}));
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  ASSERT_EQ(folder.encoder().calls(), 2);
  EXPECT_EQ(folder.decoder().calls(), 0);
  const auto args = folder.encoder().call(1).args;
  EXPECT_EQ(value_after(args, "-frames"), "499");
  EXPECT_EQ(value_after(args, "-o"), folder.work("a.m2v"));
  EXPECT_EQ(value_after(args, "-passlogfile"), "kobl-1.log");
}

// An AviSynth item: each chunk's source is a script of ours that trims the
// item's (widened) script by its whole path; no decoder runs.
TEST(BatchChunks, AviSynthChunksTrimTheItemsScript) {
  ChunkFolder folder;
  const std::string script = "AviSource(\"a.avi\")\r\ntrim(0,597)\r\n";
  test::write_file(folder.work("s.avs"), script);
  folder.write_ecl({{folder.work("s.avs"), folder.work("s.m2v"), 598}});
  const Finished run = folder.run(folder.arguments({"--chunks", "2"}));
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_EQ(folder.decoder().calls(), 0);
  ASSERT_EQ(folder.encoder().calls(), 4);
  std::set<std::string> sources;
  for (int n = 1; n <= 4; ++n) {
    const auto call = folder.encoder().call(n);
    ASSERT_TRUE(call.avs) << "call " << n;
    sources.insert(*call.avs);
  }
  const std::string full = std::filesystem::weakly_canonical(folder.work("s.avs")).string();
  const auto trimmed = [&](const char* range) {
    return "Trim(Import(\"\"\"" + full + "\"\"\"), " + range + ")\r\n";
  };
  EXPECT_EQ(sources, (std::set<std::string>{trimmed("0, -300"), trimmed("300, -300")}));
  EXPECT_EQ(test::read_file(folder.work("s.avs")), script) << "put back";
  EXPECT_EQ(test::read_file(folder.work("s.m2v")), expected_stream(600, true));
  EXPECT_FALSE(chunk_files_left(folder));
}

struct FailCase {
  const char* label;
  const char* output;  // whose call fails
  const char* plan;
  const char* reason;
  int calls;  // encoder calls made
};

class BatchChunkFailure : public ::testing::TestWithParam<FailCase> {};

// A chunk that fails fails its item as a failed pass does: no join, no
// output, nothing of the chunks left; the batch goes on.
TEST_P(BatchChunkFailure, FailsItsItem) {
  const FailCase& c = GetParam();
  ChunkFolder folder;
  folder.write_ecl({{folder.work("m.mkv"), folder.work("m.m2v"), 598},
                    {folder.work("n.mkv"), folder.work("n.m2v"), 20}});
  folder.encoder().plan_for_output(c.output, c.plan);
  const Finished run = folder.run(folder.arguments({"--chunks", "2", "--jobs", "1"}));
  EXPECT_EQ(run.code, 1) << run.out << run.err;
  EXPECT_NE(run.out.find(std::string("item 1 FAILED: ") + c.reason), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("item 2 OK"), std::string::npos) << run.out;
  EXPECT_EQ(folder.encoder().calls(), c.calls + 2);
  EXPECT_FALSE(std::filesystem::exists(folder.work("m.m2v")));
  EXPECT_FALSE(chunk_files_left(folder));
}

INSTANTIATE_TEST_SUITE_P(
    Chunks, BatchChunkFailure,
    ::testing::Values(FailCase{"exit_code", "m.m2v.chunk-2.m2v", "mpeg exit 1",
                               "chunk 2: mencoder ended with exit code 1", 2},
                      // One slot: chunk 2 waits, and does not start once chunk 1 has failed.
                      FailCase{"too_few_pictures", "m.m2v.chunk-1.m2v", "mpeg pictures 299",
                               "chunk 1: its output holds 299 of 300 pictures", 1}),
    [](const auto& info) { return std::string(info.param.label); });

// Ctrl+C while both chunks run: every chunk's output, pass log and pipe
// removed, the script put back, an output this run did not touch kept.
TEST(BatchChunks, CtrlCWithChunksRunning) {
  ChunkFolder folder;
  const std::string script = "trim(0,597)\n";
  test::write_file(folder.work("s.avs"), script);
  test::write_file(folder.work("s.m2v"), "an older output");
  folder.write_ecl({{folder.work("s.avs"), folder.work("s.m2v"), 598}});
  folder.encoder().plan("partial passlog status 100000 0.05");
  auto program = folder.start(folder.arguments({"--chunks", "2", "--jobs", "2"}));
  ASSERT_TRUE(folder.encoder().wait_started(1));
  ASSERT_TRUE(folder.encoder().wait_started(2));
  const long first = folder.encoder().pid(1), second = folder.encoder().pid(2);
  program->interrupt(test::Interrupt::ctrl_c);
  const Finished run = program->wait(30);
  EXPECT_EQ(run.code, 130) << run.out << run.err;
  EXPECT_FALSE(test::process_alive(first));
  EXPECT_FALSE(test::process_alive(second));
  EXPECT_EQ(folder.encoder().calls(), 2);
  EXPECT_EQ(test::read_file(folder.work("s.avs")), script);
  EXPECT_EQ(test::read_file(folder.work("s.m2v")), "an older output");
  EXPECT_FALSE(chunk_files_left(folder));
}

// A run killed while its chunks run leaves their files; --resume encodes the
// item again, as it was never recorded as finished, and clears them.
TEST(BatchChunks, ResumeAfterAKill) {
  for (const bool chunked_again : {true, false}) {
    SCOPED_TRACE(chunked_again ? "--resume --chunks 2" : "--resume, whole");
    ChunkFolder folder;
    folder.write_ecl({{folder.work("m.mkv"), folder.work("m.m2v"), 598}});
    folder.encoder().plan("partial passlog");
    {
      auto program = folder.start(folder.arguments({"--chunks", "2", "--jobs", "2"}));
      ASSERT_TRUE(folder.encoder().wait_started(2));
      program->kill();
      program->wait(30);
    }
    EXPECT_TRUE(chunk_files_left(folder)) << "a kill cleans nothing";
    folder.encoder().plan("mpeg");
    std::vector<std::string> again{"--jobs", "2", "--resume"};
    if (chunked_again) again.insert(again.end(), {"--chunks", "2"});
    const Finished run = folder.run(folder.arguments(again));
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_EQ(folder.encoder().calls(), chunked_again ? 6 : 4);
    if (chunked_again) {
      EXPECT_EQ(test::read_file(folder.work("m.m2v")), expected_stream(600, true));
    }
    EXPECT_FALSE(chunk_files_left(folder));
    // Which chunk files the kill left depends on how far the chunks had got.
    EXPECT_TRUE(std::regex_search(
        run.out,
        std::regex(
            R"(removed kobl-1-[12]\.(log|y4m), left by a run that ended before it finished)")))
        << run.out;
  }
}

// What a run killed at any point leaves (a join's output half written, a
// record half written, chunk files, the item's pass log) goes at the next
// start; what a living program or another machine writes stays.
TEST(BatchChunks, AStartRemovesWhatDeadRunsOfThisMachineLeft) {
  ChunkFolder folder;
  folder.write_ecl({{folder.work("m.mkv"), folder.work("m.m2v"), 598}});
  const std::string host = platform::host_name();
  const std::string dead = "999999999";
  const std::string alive = std::to_string(platform::current_process_id());
  std::filesystem::create_directories(folder.work("kobl-done"));
  const std::vector<std::string> gone{"m.m2v.kobl-new-" + host + "-" + dead,
                                      "kobl-done/0123.txt.kobl-new-" + host + "-" + dead,
                                      "m.m2v.chunk-2.m2v", "kobl-1-2.log", "kobl-1.log"};
  const std::vector<std::string> kept{
      "m.m2v.kobl-new-" + host + "-" + alive, "m.m2v.kobl-new-another-machine-" + dead,
      "kobl-done/0123.txt.kobl-new-another-machine-" + dead, "kobl-2-1.log"};
  for (const auto* names : {&gone, &kept})
    for (const auto& name : *names) test::write_file(folder.work(name), "left");
  ASSERT_TRUE(platform::make_named_pipe(folder.work("kobl-1-1.y4m")));
  const Finished run = folder.run(folder.arguments({"--resume"}));
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  for (const auto& name : gone) {
    EXPECT_FALSE(std::filesystem::exists(folder.work(name))) << name;
    EXPECT_NE(run.out.find(name + ", left by a run that ended"), std::string::npos) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(folder.work("kobl-1-1.y4m")));
  for (const auto& name : kept) EXPECT_TRUE(std::filesystem::exists(folder.work(name))) << name;
}

// JSON events name the chunk; the item's end says what was done.
TEST(BatchChunks, JsonEventsNameTheChunk) {
  ChunkFolder folder;
  folder.write_ecl({{folder.work("m.mkv"), folder.work("m.m2v"), 598}});
  folder.encoder().plan("mpeg status 4 0.01");
  auto arguments = folder.arguments({"--chunks", "2", "--progress=json"});
  const Finished run = folder.run(arguments);
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  for (const char* event : {R"("event":"pass_start","item":1,"pass":1,"chunk":1,)",
                            R"("event":"pass_start","item":1,"pass":2,"chunk":2,)",
                            R"("event":"pass_end","item":1,"pass":2,"chunk":1,"ok":true)",
                            R"("outcome":"ok","reason":"","time_s":)", R"(,"done":"2 chunks, )"})
    EXPECT_NE(run.out.find(event), std::string::npos) << event << "\n" << run.out;
}

// The first chunk leaves the buffer low (each picture a little more than
// the rate brings in a picture's time); the second begins with a picture
// larger than what is left: the join underflows. The second chunk's pass 2
// runs again from a lower initial level; the fake encoder writes the same
// again, and the item's line says both.
TEST(BatchChunks, AJoinThatUnderflowsIsEncodedAgainOnce) {
  ChunkFolder folder;
  // 8 Mbit/s at 25 pictures a second brings 40,000 bytes a picture.
  write_mpeg_pieces(folder.encoder(), "draining", 40'500, 40'500);
  write_mpeg_pieces(folder.encoder(), "spike", 150'000, 60);
  folder.write_ecl({{folder.work("m.mkv"), folder.work("m.m2v"), 598}});
  folder.encoder().plan_for_output("m.m2v.chunk-1.m2v", "mpeg pieces draining");
  folder.encoder().plan_for_output("m.m2v.chunk-2.m2v", "mpeg pieces spike");
  const Finished run = folder.run(folder.arguments({"--chunks", "2", "--jobs", "2"}));
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  ASSERT_EQ(folder.encoder().calls(), 5);
  const auto again = folder.encoder().call(5).args;
  EXPECT_EQ(value_after(again, "-o"), folder.work("m.m2v.chunk-2.m2v"));
  EXPECT_EQ(lavc_value(again, "vpass"), "2");
  const std::string level = lavc_value(again, "vrc_init_occupancy");
  ASSERT_FALSE(level.empty()) << value_after(again, "-lavcopts");
  EXPECT_LT(std::stod(level), 0.9);
  EXPECT_NE(run.out.find("chunk 2 encoded again from vrc_init_occupancy=" + level +
                         ", as the chunk before left the buffer at "),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("the buffer runs empty at picture 300, even so"), std::string::npos)
      << run.out;
  EXPECT_FALSE(chunk_files_left(folder));
}

// --stage: one item's chunks run as separate runs (a scheduler's tasks,
// perhaps on other machines), each finding what the one before left.
class BatchChunkStages : public ::testing::Test {
 protected:
  BatchChunkStages() {
    folder.write_ecl({{folder.work("m.mkv"), folder.work("m.m2v"), 598}});
    folder.encoder().plan_for_output("m.m2v.chunk-1.m2v", "mpeg complexity 3000");
  }
  Finished stage(const std::string& step, int chunk = 0) {
    std::vector<std::string> more{"--items=1", "--chunks=2", "--stage", step};
    if (chunk > 0) more.insert(more.end(), {"--chunk", std::to_string(chunk)});
    return folder.run(folder.arguments(more));
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(folder.work(name)); }
  ChunkFolder folder;
};

TEST_F(BatchChunkStages, RunApartAsOneRunDoes) {
  for (const int chunk : {2, 1}) {
    const Finished pass1 = stage("pass1", chunk);
    ASSERT_EQ(pass1.code, 0) << pass1.out << pass1.err;
    EXPECT_NE(pass1.out.find("(pass 1 of chunk " + std::to_string(chunk) + " of 2 chunks)"),
              std::string::npos)
        << pass1.out;
  }
  EXPECT_TRUE(exists("kobl-1-1.log") && exists("kobl-1-2.log")) << "left for pass 2";
  EXPECT_FALSE(exists("m.m2v.chunk-1.m2v") || exists("m.m2v.chunk-2.m2v"));
  std::map<int, int> share;
  for (const int chunk : {1, 2}) {
    const Finished pass2 = stage("pass2", chunk);
    ASSERT_EQ(pass2.code, 0) << pass2.out << pass2.err;
    const auto call = folder.encoder().call(folder.encoder().calls()).args;
    EXPECT_EQ(lavc_value(call, "vpass"), "2");
    EXPECT_EQ(value_after(call, "-passlogfile"), "kobl-1-" + std::to_string(chunk) + ".log");
    share[chunk] = std::stoi(lavc_value(call, "vbitrate"));
    EXPECT_NE(pass2.out.find("at " + std::to_string(share[chunk]) + " kbit/s)"), std::string::npos)
        << pass2.out;
  }
  EXPECT_GT(share[1], 4000) << "each stage reads every chunk's pass-1 log";
  EXPECT_NEAR((share[1] + share[2]) / 2.0, 4000, 1);
  EXPECT_TRUE(exists("m.m2v.chunk-1.m2v") && exists("m.m2v.chunk-2.m2v"));
  EXPECT_FALSE(exists("m.m2v"));

  const Finished join = stage("join");
  ASSERT_EQ(join.code, 0) << join.out << join.err;
  EXPECT_EQ(folder.encoder().calls(), 4) << "the join encodes nothing";
  EXPECT_EQ(test::read_file(folder.work("m.m2v")), expected_stream(600, true));
  EXPECT_FALSE(chunk_files_left(folder));
  EXPECT_FALSE(exists("kobl-1.log"));
  const Finished resumed = folder.run(folder.arguments({"--resume"}));
  EXPECT_NE(resumed.out.find("item 1 SKIPPED"), std::string::npos) << resumed.out;
}

struct MissingCase {
  const char* label;
  std::vector<std::pair<const char*, int>> before;  // stages run first
  const char* step;
  int chunk;
  const char* reason;
};

class BatchChunkStageOrder : public BatchChunkStages,
                             public ::testing::WithParamInterface<MissingCase> {};

// A stage whose input is not there yet fails its item, encodes nothing and
// leaves no file that a later stage could take for its input.
TEST_P(BatchChunkStageOrder, FailsWithoutWhatItNeeds) {
  const MissingCase& c = GetParam();
  for (const auto& [step, chunk] : c.before) ASSERT_EQ(stage(step, chunk).code, 0);
  const int calls = folder.encoder().calls();
  const Finished run = stage(c.step, c.chunk);
  EXPECT_EQ(run.code, 1) << run.out << run.err;
  const auto failed = run.out.find("item 1 FAILED: ");
  ASSERT_NE(failed, std::string::npos) << run.out;
  EXPECT_EQ(run.out.find(c.reason), run.out.find('\n', failed) - std::strlen(c.reason))
      << "the item's line ends with: " << c.reason << "\n"
      << run.out;
  EXPECT_EQ(folder.encoder().calls(), calls);
  EXPECT_FALSE(exists("m.m2v"));
  if (c.before.empty()) {
    EXPECT_FALSE(chunk_files_left(folder));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Chunks, BatchChunkStageOrder,
    ::testing::Values(
        MissingCase{"pass2_first",
                    {},
                    "pass2",
                    1,
                    "the pass-1 log kobl-1-1.log is missing: pass 1 of chunk 1 must have ended "
                    "well first (--stage pass1)"},
        MissingCase{"pass2_before_the_other_pass1",
                    {{"pass1", 1}},
                    "pass2",
                    1,
                    "the pass-1 log kobl-1-2.log is missing: pass 1 of chunk 2 must have "
                    "ended well first (--stage pass1)"},
        MissingCase{"join_before_a_pass2",
                    {{"pass1", 1}, {"pass1", 2}, {"pass2", 1}},
                    "join",
                    0,
                    "of chunk 2 is missing: its pass 2 must have ended well first (--stage "
                    "pass2)"}),
    [](const auto& info) { return std::string(info.param.label); });

// What a failed stage spoiled goes: pass 1's log (else pass 2 would read a
// broken one), pass 2's output; what an earlier stage left stays.
TEST_F(BatchChunkStages, AFailedStageRemovesWhatItSpoiled) {
  folder.encoder().plan_for_output("m.m2v.chunk-2.m2v", "mpeg exit 1");
  Finished pass1 = stage("pass1", 2);
  EXPECT_EQ(pass1.code, 1) << pass1.out;
  EXPECT_NE(pass1.out.find("item 1 FAILED: chunk 2: mencoder ended with exit code 1"),
            std::string::npos)
      << pass1.out;
  EXPECT_FALSE(exists("kobl-1-2.log"));
  EXPECT_FALSE(exists("m.m2v.chunk-2.m2v"));

  folder.encoder().plan_for_output("m.m2v.chunk-2.m2v", "mpeg");
  ASSERT_EQ(stage("pass1", 1).code, 0);
  ASSERT_EQ(stage("pass1", 2).code, 0);
  folder.encoder().plan_for_output("m.m2v.chunk-2.m2v", "mpeg pictures 299");
  const Finished pass2 = stage("pass2", 2);
  EXPECT_EQ(pass2.code, 1) << pass2.out;
  EXPECT_FALSE(exists("m.m2v.chunk-2.m2v"));
  EXPECT_TRUE(exists("kobl-1-2.log")) << "pass 2 may run again on it";
  EXPECT_FALSE(exists("kobl-1-2.y4m"));
}

// The same chunk started twice (a retry while the first still runs).
TEST_F(BatchChunkStages, AChunkThatAnotherRunHoldsFailsUntouched) {
  const auto other = platform::FileLock::try_lock(folder.work("kobl-1-2.log"));
  ASSERT_TRUE(other);
  const Finished run = stage("pass1", 2);
  EXPECT_EQ(run.code, 1) << run.out;
  EXPECT_NE(run.out.find("another KOBL batch is encoding this item in this folder (it holds "
                         "kobl-1-2.log)"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(folder.encoder().calls(), 0);
  EXPECT_TRUE(exists("kobl-1-2.log"));
}

// Pass 2 reads another chunk's pass-1 log only when no run writes it and it
// holds its chunk's frames: a log read while a retried pass 1 rewrote it
// gave the chunk a share far off its due.
TEST_F(BatchChunkStages, APass1LogThatIsWrittenOrCutShortIsNotRead) {
  ASSERT_EQ(stage("pass1", 1).code, 0);
  ASSERT_EQ(stage("pass1", 2).code, 0);
  const std::string log = test::read_file(folder.work("kobl-1-2.log"));
  {
    const auto writer = platform::FileLock::try_lock(folder.work("kobl-1-2.log"));
    ASSERT_TRUE(writer);
    const Finished held = stage("pass2", 1);
    EXPECT_EQ(held.code, 1) << held.out;
    EXPECT_NE(held.out.find("the pass-1 log kobl-1-2.log is being written: pass 1 of chunk 2 is "
                            "running (--stage pass1); run this stage once it has ended"),
              std::string::npos)
        << held.out;
  }
  std::size_t cut_at = 0;  // after the 150th line
  for (int line = 0; line < 150; ++line) cut_at = log.find('\n', cut_at) + 1;
  test::write_file(folder.work("kobl-1-2.log"), log.substr(0, cut_at));
  const Finished cut = stage("pass2", 1);
  EXPECT_EQ(cut.code, 1) << cut.out;
  EXPECT_NE(cut.out.find("the pass-1 log kobl-1-2.log holds 150 of 300 frames: pass 1 of chunk 2 "
                         "must have ended well first (--stage pass1)"),
            std::string::npos)
      << cut.out;
  EXPECT_EQ(folder.encoder().calls(), 2);
  EXPECT_FALSE(exists("m.m2v.chunk-1.m2v"));
}

// A whole run of an item and a stage of it exclude each other, and the one
// refused says which holds the item.
TEST_F(BatchChunkStages, AWholeRunAndAStageOfOneItemExcludeEachOther) {
  folder.encoder().plan("block");
  auto whole = folder.start(folder.arguments({"--items=1", "--chunks=2"}));
  ASSERT_TRUE(folder.encoder().wait_started(1));
  const Finished refused_stage = stage("pass1", 1);
  EXPECT_EQ(refused_stage.code, 1) << refused_stage.out;
  EXPECT_NE(refused_stage.out.find("another KOBL batch is encoding this item in this folder (it "
                                   "holds kobl-1.log)"),
            std::string::npos)
      << refused_stage.out;
  whole->interrupt(test::Interrupt::ctrl_c);
  EXPECT_EQ(whole->wait(30).code, 130);
  folder.encoder().release();

  // The stage's encoder blocks (the release above no longer holds), by its
  // output whatever its call's number.
  const int calls = folder.encoder().calls();
  folder.encoder().hold();
  folder.encoder().plan("mpeg");
  folder.encoder().plan_for_output("m.m2v.chunk-1.m2v", "block");
  auto running_stage = folder.start(
      folder.arguments({"--items=1", "--chunks=2", "--stage", "pass1", "--chunk", "1"}));
  ASSERT_TRUE(folder.encoder().wait_started(calls + 1));
  // Its lock on the item, taken before its encoder starts, stays while that blocks.
  for (int tries = 0; tries < 500 && !exists("kobl-1.log"); ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const Finished refused_whole = folder.run(folder.arguments({"--items=1", "--chunks=2"}));
  EXPECT_EQ(refused_whole.code, 1) << refused_whole.out;
  EXPECT_NE(refused_whole.out.find("--stage runs of this item are running in this folder (they "
                                   "hold kobl-1.log): let them end first"),
            std::string::npos)
      << refused_whole.out;
  folder.encoder().release();
  EXPECT_EQ(running_stage->wait(30).code, 0);
  for (int n = calls + 1; n <= folder.encoder().calls(); ++n)
    EXPECT_EQ(value_after(folder.encoder().call(n).args, "-passlogfile"), "kobl-1-1.log")
        << "no encoder of the refused whole run (call " << n << ")";
  EXPECT_TRUE(exists("kobl-1-1.log")) << "the stage's pass log stays for pass 2";
  EXPECT_FALSE(exists("kobl-1.log")) << "no lock file stays";
}

// What no stage can cut fails with the reason; an AviSynth script is left
// as it was (two machines widening it at once would lose its text).
TEST_F(BatchChunkStages, WhatCannotBeCutApartFails) {
  const std::string script = "AviSource(\"a.avi\")\r\ntrim(0,597)\r\n";
  test::write_file(folder.work("s.avs"), script);
  folder.write_ecl({{folder.work("s.avs"), folder.work("s.m2v"), 598},
                    {folder.work("short.mkv"), folder.work("short.m2v"), 400}});
  Finished avs = stage("pass1", 1);
  EXPECT_EQ(avs.code, 1);
  EXPECT_NE(avs.out.find("--stage cuts only items whose source is a video file: " +
                         folder.work("s.avs") + " is an AviSynth script"),
            std::string::npos)
      << avs.out;
  EXPECT_EQ(test::read_file(folder.work("s.avs")), script);
  const Finished short_item =
      folder.run(folder.arguments({"--items=2", "--chunks=2", "--stage=join"}));
  EXPECT_EQ(short_item.code, 1);
  EXPECT_NE(short_item.out.find("the item has 402 frames, too few to cut into chunks of at "
                                "least 250 frames"),
            std::string::npos)
      << short_item.out;
  const Finished two_items =
      folder.run(folder.arguments({"--items=1-2", "--chunks=2", "--stage=join"}));
  EXPECT_EQ(two_items.code, 2);
  EXPECT_NE(two_items.err.find("--stage works on one item, and --items names 2"), std::string::npos)
      << two_items.err;
  EXPECT_EQ(folder.encoder().calls(), 0);
  EXPECT_FALSE(chunk_files_left(folder));
}

// --chunks 3 cuts 600 frames into two chunks (each needs 250): a stage of
// chunk 3 is refused before anything is made, so that no empty pass log is
// left for a later pass 2 to take for chunk 3's.
TEST_F(BatchChunkStages, AChunkBeyondTheItemsChunksIsAUsageError) {
  for (const char* step : {"pass1", "pass2"}) {
    SCOPED_TRACE(step);
    const Finished run =
        folder.run(folder.arguments({"--items=1", "--chunks=3", "--stage", step, "--chunk=3"}));
    EXPECT_EQ(run.code, 2) << run.out << run.err;
    EXPECT_NE(run.err.find("--chunk 3 is beyond the chunks of item 1: its 600 frames make 2 "
                           "chunks of at least 250 frames"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(exists("kobl-1-3.log"));
    EXPECT_FALSE(chunk_files_left(folder));
  }
  EXPECT_EQ(folder.encoder().calls(), 0);
}

// A decoder that cannot be started is the chunk's failure, not the
// encoder's: the batch goes on with the items that need no decoder.
// The decoder's broken pipe follows from an encoder that failed: the reason
// and last lines are the encoder's; a decoder that fails alone is named.
TEST(BatchChunks, AFailureInAChunkIsBlamedOnWhoFailedFirst) {
  struct Case {
    const char* label;
    const char* encoder_plan;
    const char* reason;
  };
  for (const Case& c :
       {Case{"both fail", "mpeg say Failed_to_open_the_output exit 2",
             "chunk 1: mencoder ended with exit code 2"},
        Case{"the decoder alone", "mpeg", "chunk 1: ffmpeg ended with exit code 1"}}) {
    SCOPED_TRACE(c.label);
    ChunkFolder folder;
    folder.decoder().plan("missing say Broken_pipe exit 1");
    folder.encoder().plan_for_output("m.m2v.chunk-1.m2v", c.encoder_plan);
    folder.write_ecl({{folder.work("m.mkv"), folder.work("m.m2v"), 598}});
    const Finished run = folder.run(folder.arguments({"--chunks", "2", "--jobs", "1"}));
    EXPECT_EQ(run.code, 1) << run.out << run.err;
    EXPECT_NE(run.out.find(std::string("item 1 FAILED: ") + c.reason), std::string::npos)
        << run.out;
    const bool both = std::string(c.label) == "both fail";
    EXPECT_EQ(run.out.find("Failed to open the output") != std::string::npos, both) << run.out;
    EXPECT_EQ(run.out.find("Broken pipe") != std::string::npos, !both) << run.out;
  }
}

// An item with no output path is refused before its passes, as one with
// no source is.
TEST(BatchChunks, AnItemWithNoOutputIsRefusedBeforeItsPasses) {
  ChunkFolder folder;
  folder.write_ecl({{folder.work("m.mkv"), "", 20}});
  const Finished run = folder.run(folder.arguments({}));
  EXPECT_EQ(run.code, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("item 1 FAILED: the item names no output (vid_file1= or vid_file=)"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(folder.encoder().calls(), 0);
}

TEST(BatchChunks, ADecoderThatCannotStartFailsOnlyItsItem) {
  ChunkFolder folder;
  const std::string broken = folder.work("broken-ffmpeg");
  test::write_file(broken, "#!/no/such/interpreter\n");
  std::filesystem::permissions(broken, std::filesystem::perms::owner_all);
  folder.write_ecl({{folder.work("m.mkv"), folder.work("m.m2v"), 598},
                    {folder.work("n.mkv"), folder.work("n.m2v"), 20}});
  const Finished run = folder.run(
      {"--ffmpeg", broken, "--progress=lines", "--chunks", "2", "--jobs", "1", "list.ecl"});
  EXPECT_EQ(run.code, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("item 1 FAILED: ffmpeg could not be started: "), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("item 2 OK"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("every further item would fail alike"), std::string::npos) << run.out;
  EXPECT_FALSE(chunk_files_left(folder));
}

// Many chunks share the --jobs workers: the threads stay few, and a system
// short of memory for threads still gets a summary (a thread per chunk
// ended the program with an abort, its pipes left behind).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
// ThreadSanitizer runs a thread of its own in every program.
#ifdef __SANITIZE_THREAD__
constexpr int kSanitizerThreads = 1;
#else
constexpr int kSanitizerThreads = 0;
#endif

TEST(BatchChunks, ManyChunksRunOnAFewThreads) {
  ChunkFolder folder;
  folder.write_ecl({{folder.work("m.mkv"), folder.work("m.m2v"), 32 * 250 - 2}});
  // A thread per chunk: 32 stacks alone would take 256 MiB of address space.
  // A sanitizer reserves terabytes of shadow memory, so there only the
  // thread count below stands guard.
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &limit), 0);
  const rlimit was = limit;
  if (!kSanitized) limit.rlim_cur = rlim_t{200} << 20;
  ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
  auto program = folder.start(folder.arguments({"--chunks", "32", "--jobs", "2"}));
  ASSERT_EQ(setrlimit(RLIMIT_AS, &was), 0);
  int most = 0;
  for (std::string status; test::process_alive(program->pid());) {
    status = test::read_file("/proc/" + std::to_string(program->pid()) + "/status");
    const auto at = status.find("Threads:");
    if (at != std::string::npos) most = std::max(most, std::atoi(status.c_str() + at + 8));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const Finished run = program->wait(120);
  EXPECT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("(32 chunks, pass-2 rates"), std::string::npos) << run.out;
  // main, the signal watcher, the item, two workers and their decoders' waiters.
  RecordProperty("most_threads", most);
  EXPECT_GT(most, 0);
  EXPECT_LE(most, 7 + kSanitizerThreads);
  EXPECT_FALSE(chunk_files_left(folder));
}

TEST(BatchChunks, NoDecoderStopsTheStart) {
  ChunkFolder folder;
  folder.write_ecl({{folder.work("m.mkv"), folder.work("m.m2v"), 598}});
  const Finished run =
      folder.run({"--chunks", "2", "--ffmpeg", folder.work("no-ffmpeg"), "list.ecl"});
  EXPECT_EQ(run.code, 2);
  EXPECT_NE(run.err.find("no-ffmpeg"), std::string::npos) << run.err;
  EXPECT_EQ(folder.encoder().calls(), 0);
}

}  // namespace
}  // namespace kobl
