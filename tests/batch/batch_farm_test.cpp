// Several kobl-batch runs in one folder, as a scheduler starts them on one
// machine or on many that share the folder: --items, each item's own pass
// log locked while it runs, and the folder's kobl.log shared among them.

#include <gtest/gtest.h>

#include <filesystem>

#include "batch/batch_fixture.h"
#include "platform/platform.h"

namespace kobl {
namespace {

using test::BatchFolder;
using test::Finished;

std::string value_after(const std::vector<std::string>& args, const std::string& option) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == option) return args[i + 1];
  return {};
}

class BatchFarmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder.write_ecl({{folder.work("a.avi"), folder.work("a.m2v")},
                      {folder.work("b.avi"), folder.work("b.m2v")},
                      {folder.work("c.avi"), folder.work("c.m2v")},
                      {folder.work("d.avi"), folder.work("d.m2v")}});
    folder.encoder().plan("stream passlog");
  }
  std::string output_of_call(int call) const {
    return std::filesystem::path(value_after(folder.encoder().call(call).args, "-o"))
        .filename()
        .string();
  }
  BatchFolder folder;
};

// One job still names each item's own pass log: another run may share the folder.
TEST_F(BatchFarmTest, ItemsRunsOnlyTheNamedItemsEachWithItsOwnPassLog) {
  const Finished run = folder.run({"--items", "4,2", "--jobs=1", "--progress=lines", "list.ecl"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  ASSERT_EQ(folder.encoder().calls(), 4);
  const char* expected[][2] = {{"b.m2v", "kobl-2.log"},
                               {"b.m2v", "kobl-2.log"},
                               {"d.m2v", "kobl-4.log"},
                               {"d.m2v", "kobl-4.log"}};
  for (int call = 1; call <= 4; ++call) {
    SCOPED_TRACE("call " + std::to_string(call));
    EXPECT_EQ(output_of_call(call), expected[call - 1][0]);
    EXPECT_EQ(value_after(folder.encoder().call(call).args, "-passlogfile"), expected[call - 1][1]);
  }
  EXPECT_NE(run.out.find("2 items: 2 OK, 0 FAILED, 0 SKIPPED"), std::string::npos) << run.out;
  EXPECT_FALSE(std::filesystem::exists(folder.work("kobl-2.log"))) << "removed after success";
  EXPECT_FALSE(std::filesystem::exists(folder.work("a.m2v")));
}

// Two runs on disjoint items at once, as two machines on a shared folder;
// a batch that writes kobl.log waits for neither, and refuses to start
// beside them. The resume at the end finds every item done.
TEST_F(BatchFarmTest, RunsOnDisjointItemsShareTheFolder) {
  folder.encoder().plan_for_output("a.m2v", "block passlog");
  auto first = folder.start({"--items=1", "--progress=lines", "list.ecl"});
  ASSERT_TRUE(folder.encoder().wait_started(1));

  const Finished second = folder.run({"--items=2-4", "--progress=lines", "list.ecl"});
  EXPECT_EQ(second.code, 0) << second.out << second.err;
  EXPECT_NE(second.out.find("3 items: 3 OK"), std::string::npos) << second.out;

  const Finished whole = folder.run({"--progress=lines", "list.ecl"});
  EXPECT_EQ(whole.code, 2);
  EXPECT_EQ(whole.err,
            "kobl-batch: another KOBL batch is running in this folder (it holds kobl.log)\n");

  folder.encoder().release();
  const Finished ended = first->wait(60);
  EXPECT_EQ(ended.code, 0) << ended.out << ended.err;
  EXPECT_EQ(folder.encoder().calls(), 8);

  const Finished resumed = folder.run({"--resume", "--progress=lines", "list.ecl"});
  EXPECT_EQ(resumed.code, 0) << resumed.out << resumed.err;
  EXPECT_EQ(folder.encoder().calls(), 8) << resumed.out;
  EXPECT_NE(resumed.out.find("4 items: 0 OK, 0 FAILED, 4 SKIPPED"), std::string::npos)
      << resumed.out;
}

// The same item started twice (a scheduler's retry while the first still
// runs): the second leaves it alone and says why.
TEST_F(BatchFarmTest, AnItemThatAnotherRunHoldsFailsUntouched) {
  const auto other = platform::FileLock::try_lock(folder.work("kobl-2.log"));
  ASSERT_TRUE(other);
  const Finished run = folder.run({"--items=1-2", "--jobs=1", "--progress=lines", "list.ecl"});
  EXPECT_EQ(run.code, 1) << run.out << run.err;
  ASSERT_EQ(folder.encoder().calls(), 2);
  EXPECT_EQ(output_of_call(1), "a.m2v");
  EXPECT_NE(run.out.find("item 2 FAILED: another KOBL batch is encoding this item in this "
                         "folder (it holds kobl-2.log)"),
            std::string::npos)
      << run.out;
  EXPECT_FALSE(std::filesystem::exists(folder.work("b.m2v")));
}

// A pass log that cannot be opened (a folder of that name) fails its item
// alone, with the system's reason.
TEST_F(BatchFarmTest, AnItemWhosePassLogCannotBeOpenedFails) {
  std::filesystem::create_directory(folder.work("kobl-2.log"));
  const Finished run = folder.run({"--items=1-2", "--jobs=1", "--progress=lines", "list.ecl"});
  EXPECT_EQ(run.code, 1) << run.out << run.err;
  EXPECT_EQ(folder.encoder().calls(), 2);
  EXPECT_NE(run.out.find("item 2 FAILED: cannot open the pass log kobl-2.log ("), std::string::npos)
      << run.out;
}

// A batch that writes kobl.log keeps the folder; --own-pass-logs alone
// shares it as --items does.
TEST_F(BatchFarmTest, ABatchOnKoblLogKeepsTheFolderToItself) {
  {
    const auto whole = platform::FileLock::try_lock(folder.work("kobl.log"));
    ASSERT_TRUE(whole);
    for (const char* option : {"--items=1", "--own-pass-logs"}) {
      SCOPED_TRACE(option);
      const Finished run = folder.run({option, "list.ecl"});
      EXPECT_EQ(run.code, 2);
      EXPECT_EQ(run.err,
                "kobl-batch: a KOBL batch that writes kobl.log is running in this folder; "
                "batches with --own-pass-logs or --items share a folder only with each other\n");
    }
    EXPECT_EQ(folder.encoder().calls(), 0);
  }
  const auto sharing = platform::FileLock::try_lock_shared(folder.work("kobl.log"));
  ASSERT_TRUE(sharing);
  const Finished run = folder.run({"--own-pass-logs", "--jobs=1", "--progress=lines", "list.ecl"});
  EXPECT_EQ(run.code, 0) << run.out << run.err;
  ASSERT_EQ(folder.encoder().calls(), 8);
  EXPECT_EQ(value_after(folder.encoder().call(8).args, "-passlogfile"), "kobl-4.log");
}

TEST_F(BatchFarmTest, AnItemBeyondTheFileStartsNothing) {
  const Finished run = folder.run({"--items=2,5-6", "list.ecl"});
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.err, "kobl-batch: --items names item 5, but the ECL file holds 4 items\n");
  EXPECT_EQ(folder.encoder().calls(), 0);
}

}  // namespace
}  // namespace kobl
