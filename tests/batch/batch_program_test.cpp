// kobl-batch as a user runs it: the real program against the fake encoder.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "batch/batch_fixture.h"
#include "encode/build_command.h"
#include "encode/done_record.h"
#include "jobs/ecl_loader.h"
#include "platform/platform.h"

namespace kobl {
namespace {

using test::BatchFolder;
using test::EclEntry;
using test::Finished;

// The window's argument vector of an item's pass, without the program.
std::vector<std::string> window_arguments(const eclitem& item, int pass,
                                          const EncoderTexts& texts) {
  auto arguments = build_command(item, pass, texts).arguments;
  // The fake encoder's record leaves out the program, so the expected vector has to drop it before
  // the two are compared.
  arguments.erase(arguments.begin());
  return arguments;
}

// Returns what follows the first occurrence of the option. An option that is absent or stands last
// gives an empty string, so a comparison with an expected value fails instead of reading past the
// end.
std::string value_after(const std::vector<std::string>& args, const std::string& option) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == option) return args[i + 1];
  return {};
}

// Gives each test a batch folder of its own, with its own fake encoder, so call numbers start at 1
// in each test and then keep counting across the runs that the test makes.
class BatchProgramTest : public ::testing::Test {
 protected:
  // Three plain items of 20 frames (22 a pass with the B-frames).
  void three_items() {
    folder.write_ecl({{folder.work("a.avi"), folder.work("a.m2v")},
                      {folder.work("b.avi"), folder.work("b.m2v")},
                      {folder.work("c.avi"), folder.work("c.m2v")}});
  }
  BatchFolder folder;
};

TEST_F(BatchProgramTest, OneJobRunsTheWindowsExactLinesInOrder) {
  three_items();
  // A plan without a number is the default for the encoder's calls; a plan with a number, as in
  // later tests, replaces it for that one call.
  folder.encoder().plan("stream");
  const Finished run = folder.run({"--jobs", "1", "--progress=lines", "list.ecl"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;

  JobTable table;
  // The expected lines come from the same list file, loaded here a second time, so the test
  // compares the program with the shared command builder and not with texts written out by hand.
  load_ecl_file(folder.work("list.ecl"), table);
  // These texts have to agree with the settings that the program itself reads, or the argument
  // vectors below differ.
  const EncoderTexts texts{folder.encoder().path(), "", "vqmin=1"};
  ASSERT_EQ(folder.encoder().calls(), 6);
  for (int call = 1; call <= 6; ++call) {
    SCOPED_TRACE("call " + std::to_string(call));
    const auto recorded = folder.encoder().call(call);
    // Two calls belong to each item, pass 1 first. Call 3 gives item (3 + 1) / 2 = 2 and pass 2 -
    // 1 = 1; call 4 gives item 5 / 2 = 2, rounded down, and pass 2 - 0 = 2.
    const int item = (call + 1) / 2, pass = 2 - call % 2;
    EXPECT_EQ(recorded.args, window_arguments(table.items[item - 1], pass, texts));
    // The line shown is the one that ran: on Windows the very line that
    // CreateProcessA received, on Linux the arguments quoted for a shell.
    const CommandLine line = build_command(table.items[item - 1], pass, texts);
    EXPECT_NE(run.out.find("item " + std::to_string(item) + " pass " + std::to_string(pass) + ": " +
                           line.log_text() + "\n"),
              std::string::npos)
        << run.out;
    if (test::on_windows) {
      EXPECT_EQ(recorded.command_line, line.windows_line);
    }
    // One job keeps the plain log name; the numbered names, such as kobl-2.log, belong to runs
    // with more jobs.
    EXPECT_EQ(value_after(recorded.args, "-passlogfile"), "kobl.log");
    // canonical resolves links in the path, so a temporary folder that is reached through a link
    // still compares equal to the folder the encoder reports.
    EXPECT_EQ(recorded.cwd, std::filesystem::canonical(folder.work("")).string());
    EXPECT_EQ(recorded.nice, 10);
  }
  EXPECT_NE(run.out.find("3 items: 3 OK, 0 FAILED, 0 SKIPPED"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find('\r'), std::string::npos) << "lines, not a live bar";
}

TEST_F(BatchProgramTest, AFailedItemIsReportedAndTheBatchGoesOn) {
  three_items();
  folder.encoder().plan("stream");
  // Call 3 is pass 1 of item 2. The underscores stand for spaces, as the plan is split at spaces:
  // the output checked below reads "Cannot open file b.avi".
  folder.encoder().plan(3, "missing say Cannot_open_file_b.avi say Exiting..._(error) exit 1");
  const Finished run = folder.run({"--jobs=1", "--progress=lines", "list.ecl"});
  EXPECT_EQ(run.code, 1);
  // Items 1 and 3 make two calls each and item 2 makes one: 2 + 1 + 2 = 5.
  EXPECT_EQ(folder.encoder().calls(), 5) << "item 2 stops after its failed pass 1";
  for (const char* line : {"item 2 FAILED: mencoder ended with exit code 1\n", "  source: ",
                           "    Cannot open file b.avi\n", "    Exiting... (error)\n"})
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  // The row's time is a second or two on a busy machine.
  const auto row = run.out.find("  FAILED: mencoder ended with exit code 1\n   3  ");
  // The searched text runs over the line's end into the row of item 3, which sets the summary's
  // row apart from the message printed when the item failed.
  ASSERT_NE(row, std::string::npos) << "in the summary: " << run.out;
  // The 18 characters before the match are the picture count and the time. Taking 17 of them
  // leaves out the last digit of the seconds, so 0:00:00 to 0:00:09 pass.
  EXPECT_EQ(run.out.substr(row - 18, 17), "      22   0:00:0") << run.out;
  EXPECT_NE(run.out.find("3 items: 2 OK, 1 FAILED, 0 SKIPPED; wall time "), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(folder.work("c.m2v")));
}

// An encoder run through a wrapper may leave a helper behind that still
// holds its output: the pass ends with the encoder all the same.
TEST_F(BatchProgramTest, APassEndsWhenItsEncoderEndsThoughAChildHoldsItsOutput) {
  if (test::on_windows) GTEST_SKIP() << "the Windows fake encoder leaves no child behind";
  three_items();
  folder.encoder().plan("stream linger say last_words");
  const Finished run = folder.run({"--jobs=1", "--progress=lines", "list.ecl"});
  // The child is let go only after the run has returned, so it held the encoder's output during
  // the whole batch.
  folder.encoder().release();
  EXPECT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_EQ(folder.encoder().calls(), 6);
  EXPECT_NE(run.out.find("3 items: 3 OK, 0 FAILED, 0 SKIPPED"), std::string::npos) << run.out;
}

// A short item keeps the window's placeholder rule (it fails no batch) but
// says what its encoder did, apart from the items that were encoded.
TEST_F(BatchProgramTest, AShortItemSaysItIsAPlaceholderAndWhatTheEncoderDid) {
  EclEntry short_item{folder.work("a.avi"), folder.work("a.m2v")};
  // Few enough frames for the placeholder rule; the second item keeps the default length and is
  // encoded in the normal way.
  short_item.encode_last = 5;
  folder.write_ecl({short_item, {folder.work("b.avi"), folder.work("b.m2v")}});
  folder.encoder().plan("stream");
  folder.encoder().plan(1, "missing exit 1");
  // Pass 2 of the short item runs although pass 1 ended with 1, unlike a longer item, which stops
  // after a failed pass 1. So this run makes 4 calls, 2 for each item.
  folder.encoder().plan(2, "missing");

  const Finished lines = folder.run({"--jobs=1", "--progress=lines", "list.ecl"});
  EXPECT_EQ(lines.code, 0) << lines.out << lines.err;
  EXPECT_NE(lines.out.find("item 1 PLACEHOLDER: pass 1 ended with exit code 1; an empty "
                           "placeholder was written\n"),
            std::string::npos)
      << lines.out;
  EXPECT_NE(lines.out.find("2 items: 1 OK, 0 FAILED, 0 SKIPPED, 1 PLACEHOLDER;"), std::string::npos)
      << lines.out;
  // The file has to exist and be empty, but read_file alone may not tell those apart, so the
  // message checked above matters too.
  EXPECT_EQ(test::read_file(folder.work("a.m2v")), "");

  // The second run must start without the first one's placeholder in the output's place.
  std::filesystem::remove(folder.work("a.m2v"));
  // Calls are counted on across runs: the first run used 1 to 4, so 5 and 6 are the two passes of
  // item 1 in this one.
  folder.encoder().plan(5, "missing");
  folder.encoder().plan(6, "missing");
  const Finished json = folder.run({"--jobs=1", "--progress=json", "list.ecl"});
  EXPECT_EQ(json.code, 0);
  EXPECT_NE(json.out.find("\"outcome\":\"placeholder\",\"reason\":\"an empty placeholder was "
                          "written\""),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"placeholder\":1"), std::string::npos) << json.out;
}

TEST_F(BatchProgramTest, StopOnErrorStartsNothingAfterAFailure) {
  three_items();
  folder.encoder().plan("stream");
  folder.encoder().plan(3, "missing exit 1");
  const Finished run = folder.run({"--jobs=1", "--stop-on-error", "--progress=lines", "list.ecl"});
  EXPECT_EQ(run.code, 1);
  // Item 1 makes two calls and item 2 fails in its first, 2 + 1 = 3; a fourth call would mean that
  // item 3 was started.
  EXPECT_EQ(folder.encoder().calls(), 3);
  EXPECT_NE(run.out.find("3 items: 1 OK, 1 FAILED, 0 SKIPPED, 1 NOT RUN"), std::string::npos)
      << run.out;
  EXPECT_FALSE(std::filesystem::exists(folder.work("c.m2v")));
}

// The first run leaves item 1 whole, item 2 short and item 3 missing; the
// same command again redoes only items 2 and 3.
TEST_F(BatchProgramTest, ResumeSkipsAVerifiedOutputAndRedoesAShortOne) {
  three_items();
  folder.encoder().plan("stream");
  // Call 4 is pass 2 of item 2. It ends with status 0 but writes 5 pictures where 22 are due, so
  // the failure has to come from checking the output, not from the exit code.
  folder.encoder().plan(4, "stream pictures 5");
  // Call 5 is pass 1 of item 3, which therefore never reaches pass 2: the first run ends after 5
  // calls.
  folder.encoder().plan(5, "missing exit 1");
  const Finished first = folder.run({"--jobs=1", "--progress=lines", "list.ecl"});
  ASSERT_EQ(first.code, 1) << first.out;
  EXPECT_NE(first.out.find("item 2 FAILED: "), std::string::npos) << first.out;

  const Finished again = folder.run({"--jobs=1", "--resume", "--progress=lines", "list.ecl"});
  EXPECT_EQ(again.code, 0) << again.out << again.err;
  // The 5 calls of the first run plus two passes each for items 2 and 3 make 9.
  EXPECT_EQ(folder.encoder().calls(), 9);
  // These are the calls of the second run. One that names the output of item 1 would mean that a
  // finished item was encoded again.
  for (int call = 6; call <= 9; ++call)
    EXPECT_NE(value_after(folder.encoder().call(call).args, "-o"), folder.work("a.m2v"));
  EXPECT_NE(again.out.find("3 items: 2 OK, 0 FAILED, 1 SKIPPED"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("SKIPPED"), std::string::npos);
}

// Pass 1 writes a whole output too: only a record of the finished item,
// naming the file as it stands, lets --resume skip it.
TEST_F(BatchProgramTest, ResumeTrustsOnlyAnOutputRecordedAsFinished) {
  folder.write_ecl({{folder.work("a.avi"), folder.work("a.m2v")}});
  folder.encoder().plan("stream");
  folder.encoder().plan(2, "missing exit 1");  // pass 1's whole output stays
  // The same arguments serve three runs below; what changes between them is the state of the
  // output and its record.
  const std::vector<std::string> resume{"--resume", "--progress=lines", "list.ecl"};
  ASSERT_EQ(folder.run({"--progress=lines", "list.ecl"}).code, 1);
  ASSERT_TRUE(std::filesystem::exists(folder.work("a.m2v")));

  const Finished after_failure = folder.run(resume);
  EXPECT_EQ(after_failure.code, 0) << after_failure.out;
  // Two calls from the failed run and two from this one. Had the file left by pass 1 been taken
  // for finished, the count would still be 2.
  EXPECT_EQ(folder.encoder().calls(), 4) << "a pass-2 failure is no finished item";

  const Finished finished = folder.run(resume);
  // The count stays at 4, because the run before this one finished the item and recorded it.
  EXPECT_EQ(folder.encoder().calls(), 4) << finished.out;
  EXPECT_NE(finished.out.find("item 1 SKIPPED"), std::string::npos) << finished.out;

  // Another program writes the same bytes again: no longer what was finished.
  const std::string bytes = test::read_file(folder.work("a.m2v"));
  std::filesystem::last_write_time(
      folder.work("a.m2v"),
      std::filesystem::last_write_time(folder.work("a.m2v")) + std::chrono::seconds(5));
  test::write_file(folder.work("a.m2v"), bytes);
  folder.run(resume);
  // Both passes run again, 4 + 2 = 6. The bytes are the same as before, so a check of the content
  // alone would have skipped the item.
  EXPECT_EQ(folder.encoder().calls(), 6) << "an output rewritten since is encoded again";
}

TEST_F(BatchProgramTest, ResumeRedoesAnItemWhoseRunWasKilledInPassTwo) {
  folder.write_ecl({{folder.work("a.avi"), folder.work("a.m2v")}});
  folder.encoder().plan("stream");
  // Pass 2 gets far more status lines than the test waits for, so it is still running when the
  // kill comes; pass 1 keeps the default plan and ends by itself.
  folder.encoder().plan(2, "stream status 100000 0.05");
  {
    auto program = folder.start({"--progress=lines", "list.ecl"});
    // Waiting for call 2 makes sure that pass 1 is over and its output written before the program
    // is killed.
    ASSERT_TRUE(folder.encoder().wait_started(2));
    program->kill();
    // Collecting the program here also means that it has ended, and its hold on the folder with
    // it, before the next run starts in the same folder.
    EXPECT_EQ(program->wait(30).code, test::killed_exit_code);
  }
  // The killed run leaves a file under the output's name, which is what makes the case hard: its
  // presence must not count as a finished item.
  ASSERT_TRUE(std::filesystem::exists(folder.work("a.m2v")));

  const Finished again = folder.run({"--resume", "--progress=lines", "list.ecl"});
  EXPECT_EQ(again.code, 0) << again.out;
  // Two calls were made before the kill and two are made now; picking up at pass 2 would give 3.
  EXPECT_EQ(folder.encoder().calls(), 4);
  EXPECT_NE(again.out.find("1 item: 1 OK, 0 FAILED, 0 SKIPPED"), std::string::npos) << again.out;
}

// --resume as a user meets its records: a batch folder moved with its
// outputs (`mv dvd dvd-old`), records of the earlier format, an output
// rewritten since, one removed. The ECL file names the outputs from the
// batch's folder. Each change returns the folder to resume in.
struct ResumeCase {
  const char* label;
  // A plain function pointer takes the functions below as well as lambdas without captures, which
  // lets a table entry combine two changes.
  std::filesystem::path (*change)(const std::filesystem::path& batch);
  const char* totals;
  int encodes;                          // items encoded again
  std::vector<std::string> unrecorded;  // outputs said to have no record
};

// GoogleTest finds this function by the argument's type and uses it to print a case; without it
// the case would appear as raw bytes.
void PrintTo(const ResumeCase& c, std::ostream* out) { *out << c.label; }

// Under wine a folder that a program just ended in may refuse a rename for
// a moment, as wine's server lets go of it.
std::filesystem::path moved(const std::filesystem::path& batch) {
  const auto to = batch.parent_path() / "dvd-old";
  std::error_code error;
  for (int tries = 0; tries < 50; ++tries) {
    // This overload reports a failure through error instead of throwing, so the loop can try
    // again: 50 tries with 100 ms between them, about 5 seconds in all.
    std::filesystem::rename(batch, to, error);
    if (!error) return to;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::filesystem::rename(batch, to);  // throws with the reason
  return to;
}

// Another program writes the same bytes again, later.
std::filesystem::path rewritten(const std::filesystem::path& batch) {
  const std::string output = (batch / "out" / "a.m2v").string();
  const std::string bytes = test::read_file(output);
  // The time must be read before the write, which sets a new one, and put back with 5 seconds
  // added after it. The difference is then certain even on a file system with coarse time stamps.
  const auto time = std::filesystem::last_write_time(output);
  test::write_file(output, bytes);
  std::filesystem::last_write_time(output, time + std::chrono::seconds(5));
  return batch;
}

// Each record as earlier versions wrote it: five lines, under the name of
// the output's whole path alone.
std::filesystem::path earlier_records(const std::filesystem::path& batch) {
  // The paths are collected first because the next loop removes and creates files in this folder,
  // and a directory iterator need not give a consistent view of a folder that changes under it.
  std::vector<std::filesystem::path> records;
  for (const auto& entry : std::filesystem::directory_iterator(batch / done_record_folder))
    records.push_back(entry.path());
  for (const auto& record : records) {
    // A record that cannot be read becomes an empty text. It then has no lines, and lines.at(0)
    // below throws, so the test fails instead of going on with a bad record.
    std::istringstream text(platform::read_text_prefix(record.string(), 8192).value_or(""));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    // The old file goes first, so that the shortened record is the only one left for this output
    // even when its new name differs.
    std::filesystem::remove(record);
    std::string earlier;
    for (std::size_t i = 0; i < 5 && i < lines.size(); ++i) earlier += lines[i] + "\n";
    // The first line of a record is the output's path, from which the name of the earlier record
    // is made.
    test::write_file(done_record_path(batch.string(), lines.at(0)), earlier);
  }
  return batch;
}

class ResumeRecords : public ::testing::TestWithParam<ResumeCase> {};

// A first run records both items as finished, one of the changes is made to the folder, and a
// second run with --resume has to tell which records still hold.
TEST_P(ResumeRecords, SkipWhatTheyVouchForAndSayWhatTheyDoNot) {
  BatchFolder folder;
  const std::filesystem::path batch = std::filesystem::path(folder.work("dvd"));
  std::filesystem::create_directories(batch / "out");
  // The list names its files relative to the folder, so it stays valid when the folder is renamed;
  // absolute paths would still point to the old place.
  test::write_file((batch / "list.ecl").string(),
                   test::ecl_text({{"a.avi", "out/a.m2v"}, {"b.avi", "out/b.m2v"}}));
  folder.encoder().plan("stream");
  const std::vector<std::string> plain{"--progress=lines", "list.ecl"};
  // The program is started directly because it has to run in the batch folder. The temporary
  // object is destroyed at the end of this statement, so nothing of it is left when the folder is
  // moved.
  ASSERT_EQ(test::BatchProgram(batch.string(), plain, folder.environment()).wait().code, 0);
  ASSERT_EQ(folder.encoder().calls(), 4);

  // From here on the folder may have another name, so the second run uses the returned path and
  // not batch.
  const auto where = GetParam().change(batch);
  const std::vector<std::string> resume{"--resume", "--progress=lines", "list.ecl"};
  const Finished run = test::BatchProgram(where.string(), resume, folder.environment()).wait();
  const std::string said = run.out + run.err;
  EXPECT_EQ(run.code, 0) << said;
  EXPECT_NE(said.find(GetParam().totals), std::string::npos) << said;
  // The first run made 2 * 2 = 4 calls, and each item encoded again adds two: one such item gives
  // 6, none leaves 4.
  EXPECT_EQ(folder.encoder().calls(), 4 + 2 * GetParam().encodes) << said;
  for (const std::string output : {"out/a.m2v", "out/b.m2v"}) {
    SCOPED_TRACE(output);
    const bool unrecorded =
        std::count(GetParam().unrecorded.begin(), GetParam().unrecorded.end(), output) > 0;
    // The comparison works both ways: the message has to appear for a listed output and must be
    // absent for one that is not listed.
    EXPECT_EQ(said.find("no record of a finished encode for " + output +
                        ": it is encoded again\n") != std::string::npos,
              unrecorded)
        << said;
  }
}

INSTANTIATE_TEST_SUITE_P(
    BatchProgram, ResumeRecords,
    ::testing::Values(
        ResumeCase{"moved", moved, "2 items: 0 OK, 0 FAILED, 2 SKIPPED", 0, {}},
        ResumeCase{"earlier_records", earlier_records, "2 items: 0 OK, 0 FAILED, 2 SKIPPED", 0, {}},
        ResumeCase{"rewritten", rewritten, "2 items: 1 OK, 0 FAILED, 1 SKIPPED", 1, {"out/a.m2v"}},
        ResumeCase{"moved_then_rewritten",
                   [](const std::filesystem::path& batch) { return rewritten(moved(batch)); },
                   "2 items: 1 OK, 0 FAILED, 1 SKIPPED",
                   1,
                   {"out/a.m2v"}},
        // Nothing there to vouch for: encoded without a word.
        ResumeCase{"removed",
                   [](const std::filesystem::path& batch) {
                     // With the output itself gone, the item is encoded again, yet the list of
                     // unrecorded outputs stays empty: the message is kept for a file that exists
                     // without a valid record.
                     std::filesystem::remove(batch / "out" / "b.m2v");
                     return batch;
                   },
                   "2 items: 1 OK, 0 FAILED, 1 SKIPPED",
                   1,
                   {}}),
    [](const auto& info) { return std::string(info.param.label); });

// The log holds the encoder's bytes as it wrote them (a Windows program's
// lines end in CR LF), between kobl-batch's own header lines.
TEST_F(BatchProgramTest, LogDirKeepsEachItemsWholeOutput) {
  // Only the encoder's own text differs between the systems; the line end before the header of
  // pass 2 is checked in the same form on both.
  const std::string eol = test::on_windows ? "\r\n" : "\n";
  three_items();
  folder.encoder().plan("stream status 3 0 say Flushing_video_frames.");
  // The test creates neither logs nor logs/run, so the program has to make both folders.
  const Finished run = folder.run({"--log-dir", "logs/run", "--quiet", "list.ecl"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out + run.err, "") << "--quiet says nothing when all went well";
  const std::string log = test::read_file(folder.work("logs/run/item-2.log"));
  const auto pass2 = log.find("== pass 2: ");
  ASSERT_NE(pass2, std::string::npos) << log;
  EXPECT_TRUE(log.starts_with("== pass 1: ")) << log;
  EXPECT_NE(log.find("b.avi", 0), std::string::npos);
  // The search starts at the header of pass 2, since the same text stands in the part of pass 1
  // and would match there. The first of 3 status lines gives 1 / 3, shown as 33%.
  EXPECT_NE(
      log.find("\nFlushing video frames." + eol + "Pos:   0.0s      1f (33%) 25.00fps", pass2),
      std::string::npos)
      << log;
  EXPECT_NE(log.find("3f (100%) 25.00fps Trem:   0min   0mb  A-V:0.000 [0:0]\r\n== pass 2: "),
            std::string::npos)
      << "a pass's header starts a line: " << log;
}

TEST_F(BatchProgramTest, RangeFromTheSettingsAndFromTheOptions) {
  three_items();
  folder.encoder().plan("stream");
  // This replaces the settings file for both runs below, so the range 2 to 2 is still in force
  // when the options are tried.
  folder.settings("first=2\r\nlast=2\r\n");
  EXPECT_EQ(folder.run({"--progress=lines", "list.ecl"}).code, 0);
  // Two calls are one item, which shows that the range left out the items on both sides of it.
  ASSERT_EQ(folder.encoder().calls(), 2);
  EXPECT_EQ(value_after(folder.encoder().call(1).args, "-o"), folder.work("b.m2v"));
  // The options win over the settings: were they ignored, item 2 would run again, and call 3 would
  // name b.m2v.
  EXPECT_EQ(folder.run({"--first=3", "--last=3", "--progress=lines", "list.ecl"}).code, 0);
  ASSERT_EQ(folder.encoder().calls(), 4);
  EXPECT_EQ(value_after(folder.encoder().call(3).args, "-o"), folder.work("c.m2v"));
}

// In a console the live progress is drawn in place, and the escape
// sequences that draw it are read, not shown: a Windows console reads them
// only when the program asks for virtual terminal processing.
TEST_F(BatchProgramTest, AConsoleDrawsTheLiveProgressInPlace) {
  if (!test::on_windows) GTEST_SKIP() << "needs a console of the program's own (Windows)";
  three_items();
  folder.encoder().plan("stream status 100000 0.05");
  // The second argument lets the program write to its console instead of the output files, as the
  // screen is what is checked here.
  const auto program = folder.start({"--jobs=1", "list.ecl"}, true);
  ASSERT_TRUE(folder.encoder().wait_started(1));
  std::string screen;
  ASSERT_TRUE(test::wait_until(
      [&] {
        // screen lies outside the lambda so that the last text read is still there for the failure
        // message when the wait runs out.
        screen = program->screen_text();
        return screen.find("batch 0/3 items") != std::string::npos;
      },
      30))
      << screen;
  constexpr unsigned long virtual_terminal_processing = 4;  // ENABLE_VIRTUAL_TERMINAL_PROCESSING
  // The mode is checked before the early return below, so this much is tested even on a console
  // that cannot read the sequences.
  EXPECT_NE(program->console_mode() & virtual_terminal_processing, 0u);
  if (!test::console_reads_escapes()) {
    std::cout << "This console shows escape sequences even when asked to read them (wine 8):"
                 " the screen is not checked.\n";
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(600));  // a few redraws
  screen = program->screen_text();
  EXPECT_EQ(screen.find('\x1b'), std::string::npos) << screen;
  // A console might swallow the escape character and still show the rest of a sequence, so the
  // visible remains are looked for as well.
  for (const char* shown : {"[K", "[J", "[1A"})
    EXPECT_EQ(screen.find(shown), std::string::npos) << shown << " in\n" << screen;
  const auto first = screen.find("batch 0/3 items");
  // A second copy would mean that a redraw went below the earlier one instead of over it.
  EXPECT_EQ(screen.find("batch 0/3 items", first + 1), std::string::npos)
      << "drawn once: " << screen;
  EXPECT_NE(screen.find("item 1 pass 1  "), std::string::npos) << screen;
}

// The event names of JSON lines, in order: what a reader keys on.
std::vector<std::string> event_names(const std::string& lines) {
  std::vector<std::string> names;
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("{\"event\":\""))
      names.push_back(line.substr(10, line.find('"', 10) - 10));
  return names;
}

TEST_F(BatchProgramTest, JsonEventsAreJson) {
  three_items();
  folder.encoder().plan("stream status 30 0.02");
  const Finished run = folder.run({"--jobs=2", "--progress=json", "list.ecl"});
  ASSERT_EQ(run.code, 0) << run.err;
  // Standard output has to hold nothing but events, or a reader that parses it line by line would
  // stop at the summary.
  EXPECT_EQ(run.out.find("3 items:"), std::string::npos) << "people's text goes to stderr";
  const auto names = event_names(run.out);
  ASSERT_FALSE(names.empty()) << run.out;
  EXPECT_EQ(names.front(), "batch_start");
  EXPECT_EQ(names.back(), "batch_end");
  // Being last does not rule out an earlier copy, so the count is checked too.
  EXPECT_EQ(std::count(names.begin(), names.end(), "batch_end"), 1);
  EXPECT_NE(std::count(names.begin(), names.end(), "progress"), 0) << run.out;
  // jq, the independent reader, is a Linux program: wine starts it without
  // a handle to wait for.
  if (test::on_windows) return;
  test::write_file(folder.work("events.json"), run.out);
  // With -s jq gathers the whole output into one array, and with -e it ends with an error when the
  // result is false. A line that is not JSON fails, and so does a number of values other than the
  // number of names found above.
  const std::string check = "jq -e -s 'map(.event) | length == " + std::to_string(names.size()) +
                            "' '" + folder.work("events.json") + "' >/dev/null";
  EXPECT_EQ(std::system(check.c_str()), 0) << run.out;
}

// A reader of the events can follow each pass: every pass_start has its
// pass_end (also when the encoder cannot start), and no progress of a pass
// comes after its end.
struct PassCase {
  const char* label;
  std::vector<std::string> arguments;
  const char* plan;
  int code;
};

// The cases cover passes that succeed, passes that fail and an encoder that cannot be started,
// since each may take another way to the end of a pass.
class JsonPasses : public ::testing::TestWithParam<PassCase> {};

TEST_P(JsonPasses, EveryPassStartHasItsEndAndNoProgressFollowsIt) {
  BatchFolder folder;
  folder.write_ecl(
      {{folder.work("a.avi"), folder.work("a.m2v")}, {folder.work("b.avi"), folder.work("b.m2v")}});
  test::write_file(folder.work("not_runnable"), "not a program");
  folder.encoder().plan(GetParam().plan);
  // The parameter is constant, so the options common to the cases are added to a copy.
  std::vector<std::string> arguments = GetParam().arguments;
  arguments.insert(arguments.end(), {"--progress=json", "list.ecl"});
  const Finished run = folder.run(arguments);
  EXPECT_EQ(run.code, GetParam().code) << run.out << run.err;

  // The pattern relies on item and pass following the event's name directly, in this order; other
  // lines, such as batch_start, do not match and are passed over.
  const std::regex pass_of(
      R"re("event":"(pass_start|pass_end|progress)","item":(\d+),"pass":(\d))re");
  // A pass is named by item and pass number, as in "2/1". It is in open between its start and its
  // end, and in ended from then on.
  std::set<std::string> open, ended;
  int passes = 0;
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) {
    std::smatch found;
    if (!std::regex_search(line, found, pass_of)) continue;
    const std::string pass = found[2].str() + "/" + found[3].str();
    SCOPED_TRACE(line);
    if (found[1] == "pass_start") {
      // insert reports false when the pass is already open, so a second start without an end in
      // between fails here.
      EXPECT_TRUE(open.insert(pass).second);
      ++passes;
    } else if (found[1] == "pass_end") {
      // erase returns how many entries it removed: 0 means that this pass was not open.
      EXPECT_EQ(open.erase(pass), 1u) << "an end without its start";
      ended.insert(pass);
    } else {
      EXPECT_FALSE(ended.contains(pass)) << "progress after the pass's end";
    }
  }
  EXPECT_TRUE(open.empty()) << run.out;
  // Output without a single pass event would satisfy the checks above, so at least one start is
  // required.
  EXPECT_GT(passes, 0) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    BatchProgram, JsonPasses,
    ::testing::Values(PassCase{"encoded", {"--jobs=2"}, "stream status 30 0.02", 0},
                      PassCase{"failed_pass", {"--jobs=1"}, "stream status 30 0.02 exit 1", 1},
                      PassCase{"encoder_cannot_start", {"--mencoder=not_runnable"}, "stream", 2}),
    [](const auto& info) { return std::string(info.param.label); });

// A settings file that is there but cannot be read stops the start before
// anything else (no lock taken, no encoder); a missing one means the
// defaults. Tests run as root in CI, who reads any file: there a folder in
// the file's place is what cannot be read, and the case without read
// permission skips itself.
struct SettingsCase {
  // The label does more than name the case: the test compares it to choose what is done to the
  // settings file.
  const char* label;
  const char* reason;  // empty: the run goes on
};

class UnreadableSettings : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(UnreadableSettings, StopTheStartWithTheFileAndTheReason) {
  BatchFolder folder;
  folder.write_ecl({{folder.work("a.avi"), folder.work("a.m2v")}});
  folder.encoder().plan("stream");
  const std::string settings = folder.settings_file();
  const std::string label = GetParam().label;
  if (label == "no_read_permission") {
    std::filesystem::permissions(settings, std::filesystem::perms::none);
    // Opening the file shows whether the permission really holds this user back; the permission
    // bits alone would not, as root is not bound by them.
    if (std::ifstream(settings).is_open()) {
      // Windows took it for read-only, which the clean-up could not remove.
      std::filesystem::permissions(settings, std::filesystem::perms::owner_all);
      GTEST_SKIP() << "this user reads files without read permission (root; Windows)";
    }
  } else {
    // Both remaining cases begin by removing the file; one puts a folder in its place and the
    // other leaves it missing.
    std::filesystem::remove(settings);
    if (label == "a_folder_in_its_place") std::filesystem::create_directory(settings);
  }
  // The encoder is named on the command line because the settings file, which otherwise names it,
  // is unusable or gone here.
  const Finished run = folder.run({"--mencoder=" + folder.encoder().path(), "list.ecl"});
  if (*GetParam().reason == '\0') {
    EXPECT_EQ(run.code, 0) << run.err;
    return;
  }
  EXPECT_EQ(run.code, 2);
  // The whole of standard error is compared, so a second message after the reason would fail the
  // test too.
  EXPECT_EQ(run.err, "kobl-batch: the settings file " + settings + " cannot be read (" +
                         GetParam().reason + ")\n");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(folder.encoder().calls(), 0);
  // kobl.log is also the file that the folder's lock is held on, so its absence shows that the
  // start stopped before taking the lock.
  EXPECT_FALSE(std::filesystem::exists(folder.work("kobl.log"))) << "nothing else was done";
}

INSTANTIATE_TEST_SUITE_P(BatchProgram, UnreadableSettings,
                         ::testing::Values(SettingsCase{"a_folder_in_its_place", "it is a folder"},
                                           SettingsCase{"no_read_permission", "Permission denied"},
                                           SettingsCase{"missing_means_the_defaults", ""}),
                         [](const auto& info) { return std::string(info.param.label); });

// One run with its expected exit code: 0 when all went well, 1 when the batch ran but not all of
// it succeeded, 2 when it could not be started as asked.
struct ExitCase {
  const char* label;
  std::vector<std::string> arguments;
  const char* plan;  // the fake encoder's, for every call
  int code;
  const char* error;  // the start of standard error
  const char* said;   // found in standard output or error
};

class ExitCodes : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitCodes, SayWhatHappened) {
  BatchFolder folder;
  folder.write_ecl({{folder.work("a.avi"), folder.work("a.m2v")}}, "ok.ecl");
  // The space after the 3 is the point of this file: the value is read as '3 ', which the loader
  // rejects as a number.
  test::write_file(folder.work("bad.ecl"), "[item1]\r\nname=a.avi\r\ngop_m=3 \r\n");
  test::write_file(folder.work("not_runnable"), "not a program");
  // A folder named kobl.log keeps the pass log from being written. It would stop the other cases
  // as well, so it is made for this one alone.
  if (std::string(GetParam().label) == "pass_log_folder")
    std::filesystem::create_directory(folder.work("kobl.log"));
  std::filesystem::create_directory(folder.work("folder.ecl"));
  // The 2100 characters without a "[" exceed the loader's limit of 1999, so it stops before
  // [item2]. Item 1 is still encoded, but the run ends with 1 because the list was not read to its
  // end.
  test::write_file(folder.work("long.ecl"), test::ecl_text({{folder.work("a.avi"), "a.m2v"}}) +
                                                "[chapters]\r\n" + std::string(2100, 'x') +
                                                "[item2]\r\n");
  folder.encoder().plan(GetParam().plan);
  const Finished run = folder.run(GetParam().arguments);
  EXPECT_EQ(run.code, GetParam().code) << run.out << run.err;
  // An empty expected text matches at once here and in the next check, so a case that leaves one
  // empty makes no demand on that output.
  EXPECT_TRUE(run.err.starts_with(GetParam().error)) << run.err;
  EXPECT_NE((run.out + run.err).find(GetParam().said), std::string::npos) << run.out << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    BatchProgram, ExitCodes,
    ::testing::Values(
        ExitCase{"all_ok", {"--progress=lines", "ok.ecl"}, "stream", 0, "", "1 item: 1 OK"},
        ExitCase{"help", {"--help"}, "stream", 0, "", "Exit status:"},
        ExitCase{"some_failed",
                 {"--progress=lines", "ok.ecl"},
                 "missing exit 2",
                 1,
                 "",
                 "item 1 FAILED: mencoder ended with exit code 2"},
        ExitCase{"load_stopped_early",
                 {"--progress=lines", "long.ecl"},
                 "stream",
                 1,
                 "",
                 "1 item: 1 OK, 0 FAILED, 0 SKIPPED"},
        ExitCase{"bad_option",
                 {"--jobs=many", "ok.ecl"},
                 "stream",
                 2,
                 "kobl-batch: --jobs needs a whole number from 1 to 99999, not 'many'\nUsage: ",
                 "Try 'kobl-batch --help'"},
        ExitCase{"missing_ecl",
                 {"none.ecl"},
                 "stream",
                 2,
                 "kobl-batch: the ECL file none.ecl does not exist\n",
                 ""},
        ExitCase{"ecl_is_a_folder",
                 {"folder.ecl"},
                 "stream",
                 2,
                 "kobl-batch: the ECL file folder.ecl is a folder\n",
                 ""},
        ExitCase{"malformed_number",
                 {"bad.ecl"},
                 "stream",
                 2,
                 "kobl-batch: ecl file load stopped at item 1: '3 ' is not a valid integer value",
                 ""},
        ExitCase{"encoder_missing",
                 {"--mencoder=/nowhere/mencoder", "ok.ecl"},
                 "stream",
                 2,
                 "kobl-batch: the encoder /nowhere/mencoder is no file",
                 ""},
        ExitCase{"pass_log_folder",
                 {"--progress=lines", "ok.ecl"},
                 "stream",
                 2,
                 "kobl-batch: KOBL cannot write its pass log kobl.log in ",
                 "Start KOBL in a folder that you can write."},
        ExitCase{"encoder_cannot_start",
                 {"--mencoder=not_runnable", "--progress=lines", "ok.ecl"},
                 "stream",
                 2,
                 "",
                 "item 1 FAILED: mencoder could not be started: "}),
    [](const auto& info) { return std::string(info.param.label); });

// Nothing to encode is no success: a file without items and a range that
// misses every item stop the start as --items beyond the file does, with
// one line that says why. "SETTINGS" stands for the settings file's path.
struct NothingCase {
  // A start that must be refused: the arguments and settings that select no item, and the one line
  // expected on standard error without its "kobl-batch: " prefix.
  const char* label;
  std::vector<std::string> arguments;
  const char* settings;  // lines of the settings file beside the encoder's
  const char* error;
};

class NothingChosen : public ::testing::TestWithParam<NothingCase> {};

TEST_P(NothingChosen, StopsTheStartAndSaysWhy) {
  BatchFolder folder;
  folder.write_ecl({{folder.work("a.avi"), folder.work("a.m2v")}}, "one.ecl");
  folder.write_ecl({{folder.work("a.avi"), folder.work("a.m2v")},
                    {folder.work("b.avi"), folder.work("b.m2v")},
                    {folder.work("c.avi"), folder.work("c.m2v")}},
                   "three.ecl");
  test::write_file(folder.work("empty.ecl"), "");
  test::write_file(folder.work("no_item.ecl"), "[encode settings]\r\nversion=1\r\n");
  // Longer than the loader's limit of 1999 characters without a "[", so the load stops before it
  // has found an item, which calls for another message than an empty file.
  test::write_file(folder.work("long.ecl"), std::string(2100, 'x'));
  folder.settings(GetParam().settings);
  folder.encoder().plan("stream");
  std::vector<std::string> arguments = GetParam().arguments;
  // The path is known only once the folder exists, while the table of cases is built before that,
  // so the word is replaced here.
  for (auto& argument : arguments)
    if (argument == "SETTINGS") argument = folder.settings_file();
  const Finished run = folder.run(arguments);
  std::string error = GetParam().error;
  // The 8 is the length of "SETTINGS". One replacement is enough, as no expected message contains
  // the word twice.
  if (const auto at = error.find("SETTINGS"); at != std::string::npos)
    error.replace(at, 8, folder.settings_file());
  EXPECT_EQ(run.code, 2) << run.out << run.err;
  EXPECT_EQ(run.err, "kobl-batch: " + error + "\n");
  EXPECT_EQ(run.out, "");
  // Not even one call may be made: the selection has to be judged before the encoder is started.
  EXPECT_EQ(folder.encoder().calls(), 0);
}

// The range cases mix both sources. With --first 3 and last=2 in the settings the range is 3 to 2,
// and the message names just the setting, as the user can see the option in the command.
INSTANTIATE_TEST_SUITE_P(
    BatchProgram, NothingChosen,
    ::testing::Values(
        NothingCase{"empty_file", {"empty.ecl"}, "", "the ECL file empty.ecl holds no item"},
        NothingCase{
            "no_item_section", {"no_item.ecl"}, "", "the ECL file no_item.ecl holds no item"},
        NothingCase{"the_settings_file_by_mistake",
                    {"SETTINGS"},
                    "",
                    "the ECL file SETTINGS holds no item"},
        NothingCase{"no_section_at_all",
                    {"long.ecl"},
                    "",
                    "ecl file load stopped early after 0 items: over 1999 characters without a "
                    "\"[\"."},
        NothingCase{"first_option_past_the_end",
                    {"--first", "5", "one.ecl"},
                    "",
                    "items from 5 on select none of the 1 item in one.ecl"},
        NothingCase{"first_option_before_a_last_setting",
                    {"--first", "3", "three.ecl"},
                    "last=2\r\n",
                    "items 3 to 2 select none of the 3 items in three.ecl (last=2 in the settings "
                    "file SETTINGS)"},
        NothingCase{"first_setting_past_the_end",
                    {"one.ecl"},
                    "first=3\r\n",
                    "items from 3 on select none of the 1 item in one.ecl (first=3 in the "
                    "settings file SETTINGS)"},
        NothingCase{"settings_range_backwards",
                    {"three.ecl"},
                    "first=3\r\nlast=2\r\n",
                    "items 3 to 2 select none of the 3 items in three.ecl (first=3 and last=2 in "
                    "the settings file SETTINGS)"},
        NothingCase{"items_past_the_end",
                    {"--items", "5", "one.ecl"},
                    "",
                    "--items names item 5, but the ECL file holds 1 item"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace kobl

namespace kobl {
namespace {

// The test process itself plays the other batch by holding the lock on kobl.log while the program
// tries to start in the same folder.
TEST(BatchFolderLock, OneBatchAtATimeInAFolder) {
  test::BatchFolder folder;
  folder.write_ecl({{folder.work("a.avi"), folder.work("a.m2v")}});
  folder.encoder().plan("stream");
  {
    // The lock lives as long as this object, so the inner block decides when the folder is free
    // again.
    const auto other = platform::FileLock::try_lock(folder.work("kobl.log"));
    ASSERT_TRUE(other);
    const auto run = folder.run({"list.ecl"});
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err,
              "kobl-batch: another KOBL batch is running in this folder (it holds kobl.log)\n");
    EXPECT_EQ(folder.encoder().calls(), 0);
  }
  // The second run comes after the block has released the lock, and shows that the refusal did not
  // outlast it.
  EXPECT_EQ(folder.run({"--jobs=2", "list.ecl"}).code, 0) << "the lock went with its holder";
}

}  // namespace
}  // namespace kobl
