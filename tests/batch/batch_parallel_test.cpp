// --jobs 2: two items at once, never two that share a script or an output,
// each with a pass log of its own.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "batch/batch_fixture.h"

namespace kobl {
namespace {

using test::BatchFolder;

// Runs batches with two jobs against the fake encoder and judges from its call records which items
// ran at the same time. The recorded start and end times become spans, which overlap compares pair
// by pair; value_after picks the output or pass log out of a call's arguments, or gives an empty
// string when the option has no value. Items that share a file must not overlap, while in the
// first test some other pair has to, so a batch run one item at a time would fail it.
std::string value_after(const std::vector<std::string>& args, const std::string& option) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == option) return args[i + 1];
  return {};
}

struct Span {
  int item;  // which item the call encoded, told by its source and output
  std::int64_t start;
  std::int64_t end;
};

// Spans that merely touch do not overlap: one from 0 to 5 and one from 5 to 9 ran in turn.
bool overlap(const Span& a, const Span& b) { return a.start < b.end && b.start < a.end; }

// Items 1 and 2 share a script, 3 and 4 an output; 5 fails in pass 2.
TEST(BatchParallel, TwoAtOnceNeverTwoThatShareAScriptOrAnOutput) {
  BatchFolder folder;
  const std::string script = "AviSource(\"a.avi\")\r\ntrim(0,99)\r\n";
  test::write_file(folder.work("s.avs"), script);
  // Items 3 and 4 spell their output differently, "x.m2v" and "./x.m2v", so comparing the texts
  // would miss that it is one file.
  const std::vector<test::EclEntry> items{{folder.work("s.avs"), folder.work("1.m2v")},
                                          {folder.work("s.avs"), folder.work("2.m2v")},
                                          {folder.work("c.avi"), folder.work("x.m2v")},
                                          {folder.work("d.avi"), folder.work("./x.m2v")},
                                          {folder.work("e.avi"), folder.work("5.m2v")}};
  folder.write_ecl(items);
  folder.encoder().plan("stream status 8 0.04 passlog");
  folder.encoder().plan_for_output("5.m2v", "stream passlog exit 1");
  const auto run = folder.run({"--jobs", "2", "--progress=lines", "list.ecl"});
  EXPECT_EQ(run.code, 1) << run.out << run.err;

  std::vector<Span> spans;
  // Items 1 to 4 make two calls each; item 5 makes one, as its plan already fails its first call:
  // 4 * 2 + 1 = 9.
  ASSERT_EQ(folder.encoder().calls(), 9);
  for (int number = 1; number <= 9; ++number) {
    const auto call = folder.encoder().call(number);
    int item = 0;
    for (int i = 0; i < 5; ++i)
      if (value_after(call.args, "-o") == items[i].vid_file &&
          std::find(call.args.begin(), call.args.end(), items[i].name) != call.args.end())
        item = i + 1;
    ASSERT_NE(item, 0) << "call " << number;
    EXPECT_EQ(value_after(call.args, "-passlogfile"), "kobl-" + std::to_string(item) + ".log");
    if (item <= 2) {
      // The trim is widened by 2 from the original 99; 103 would mean that it was widened on top
      // of another item's change.
      EXPECT_EQ(call.avs, "AviSource(\"a.avi\")\r\ntrim(0,101)\r\n");
    }
    // The end time is optional, and the next line reads it.
    ASSERT_TRUE(call.ended_ns);
    spans.push_back({item, call.started_ns, *call.ended_ns});
  }
  bool two_at_once = false;
  for (const auto& a : spans)
    for (const auto& b : spans) {
      if (a.item == b.item) continue;
      two_at_once = two_at_once || overlap(a, b);
      const bool share = (a.item <= 2 && b.item <= 2) ||
                         (a.item >= 3 && a.item <= 4 && b.item >= 3 && b.item <= 4);
      EXPECT_FALSE(share && overlap(a, b)) << "items " << a.item << " and " << b.item;
      int at_once = 0;
      // The number of running calls can rise only when one starts, so counting at each start finds
      // the peak. The count includes the call itself.
      for (const auto& c : spans) at_once += c.start <= a.start && a.start < c.end ? 1 : 0;
      EXPECT_LE(at_once, 2);
    }
  EXPECT_TRUE(two_at_once);
  EXPECT_EQ(test::read_file(folder.work("s.avs")), script) << "put back";
  for (int item = 1; item <= 5; ++item)
    EXPECT_FALSE(std::filesystem::exists(folder.work("kobl-" + std::to_string(item) + ".log")))
        << "removed when the item ended, whether it succeeded or failed (item 5)";
  EXPECT_EQ(test::read_file(folder.work("kobl.log")), "") << "only the folder's lock, unused";
}

// One script through a symbolic link to its folder, one output through a
// hard link: each is one file, and its items never run at once.
TEST(BatchParallel, OneFileByTwoNamesIsOneFile) {
  if (test::on_windows) GTEST_SKIP() << "links are made with POSIX calls here";
  BatchFolder folder;
  const std::string script = "AviSource(\"a.avi\")\r\ntrim(0,99)\r\n";
  std::filesystem::create_directory(folder.work("real"));
  std::filesystem::create_directory_symlink(folder.work("real"), folder.work("linked"));
  test::write_file(folder.work("real/s.avs"), script);
  test::write_file(folder.work("out.m2v"), "an older output");
  // Unlike the symbolic link, a hard link has no target to resolve: both paths are equally real,
  // and only the file's identity shows that they are one.
  std::filesystem::create_hard_link(folder.work("out.m2v"), folder.work("other-name.m2v"));
  folder.write_ecl({{folder.work("real/s.avs"), folder.work("1.m2v")},
                    {folder.work("linked/s.avs"), folder.work("2.m2v")},
                    {folder.work("c.avi"), folder.work("out.m2v")},
                    {folder.work("d.avi"), folder.work("other-name.m2v")}});
  folder.encoder().plan("stream status 8 0.04");
  const auto run = folder.run({"--jobs", "2", "--progress=lines", "list.ecl"});
  EXPECT_EQ(run.code, 0) << run.out << run.err;

  ASSERT_EQ(folder.encoder().calls(), 8);
  std::map<std::string, std::vector<Span>> by_output;
  for (int number = 1; number <= 8; ++number) {
    const auto call = folder.encoder().call(number);
    ASSERT_TRUE(call.ended_ns);
    // Here the first field holds the call's number instead of an item's; overlap does not read it.
    by_output[value_after(call.args, "-o")].push_back({number, call.started_ns, *call.ended_ns});
  }
  const auto apart = [&](const std::string& a, const std::string& b) {
    for (const auto& x : by_output[folder.work(a)])
      for (const auto& y : by_output[folder.work(b)])
        EXPECT_FALSE(overlap(x, y)) << a << " and " << b;
  };
  apart("1.m2v", "2.m2v");  // one script
  apart("out.m2v", "other-name.m2v");
  EXPECT_EQ(test::read_file(folder.work("real/s.avs")), script) << "widened and put back once";
}

}  // namespace
}  // namespace kobl
