// --jobs 2: two items at once, never two that share a script or an output,
// each with a pass log of its own.

#include <gtest/gtest.h>

#include "batch/batch_fixture.h"

namespace kobl {
namespace {

using test::BatchFolder;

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

bool overlap(const Span& a, const Span& b) { return a.start < b.end && b.start < a.end; }

// Items 1 and 2 share a script, 3 and 4 an output; 5 fails in pass 2.
TEST(BatchParallel, TwoAtOnceNeverTwoThatShareAScriptOrAnOutput) {
  BatchFolder folder;
  const std::string script = "AviSource(\"a.avi\")\r\ntrim(0,99)\r\n";
  test::write_file(folder.work("s.avs"), script);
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
      EXPECT_EQ(call.avs, "AviSource(\"a.avi\")\r\ntrim(0,101)\r\n");
    }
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
      for (const auto& c : spans) at_once += c.start <= a.start && a.start < c.end ? 1 : 0;
      EXPECT_LE(at_once, 2);
    }
  EXPECT_TRUE(two_at_once);
  EXPECT_EQ(test::read_file(folder.work("s.avs")), script) << "put back";
  for (int item = 1; item <= 4; ++item)
    EXPECT_FALSE(std::filesystem::exists(folder.work("kobl-" + std::to_string(item) + ".log")))
        << "removed after the item succeeded";
  EXPECT_TRUE(std::filesystem::exists(folder.work("kobl-5.log"))) << "kept for a failed item";
  EXPECT_EQ(test::read_file(folder.work("kobl.log")), "") << "only the folder's lock, unused";
}

}  // namespace
}  // namespace kobl
