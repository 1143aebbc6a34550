// kobl-batch --notify against a notification server on a session bus of the
// test's own (tests/desktop/with-notification-server): what the desktop is
// told, through notify-send, through gdbus, and when neither is there.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "batch/batch_fixture.h"
#include "batch/notify.h"

namespace kobl {
namespace {

namespace fs = std::filesystem;
using test::BatchFolder;
using test::BatchProgram;
using test::Finished;

// The lines the server has recorded so far.
std::vector<std::string> notices() {
  const char* record = std::getenv("KOBL_TEST_NOTICES");
  // An empty list here would let the tests that expect no notice pass without a server, so a
  // missing variable is an error.
  if (record == nullptr) throw std::runtime_error("run under with-notification-server");
  std::ifstream file(record);
  std::vector<std::string> lines;
  // One line is one notice, because the server writes a newline inside a text as a backslash and
  // an n.
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

// A folder for PATH with every program of /usr/bin but the named ones (the
// fake encoder needs the usual tools).
class ProgramsWithout {
 public:
  // Fills the folder with links, so programs start as usual but the left-out names cannot be found
  // on this PATH. The folder belongs to dir_, so keep the object alive for as long as a run uses
  // path().
  explicit ProgramsWithout(const std::vector<std::string>& left_out) {
    for (const auto& entry : fs::directory_iterator("/usr/bin")) {
      const std::string name = entry.path().filename().string();
      if (std::find(left_out.begin(), left_out.end(), name) == left_out.end())
        fs::create_symlink(entry.path(), dir_.path() / name);
    }
  }
  std::string path() const { return dir_.path().string(); }

 private:
  test::TempDir dir_;
};

// Holds one batch folder and the outcome of the last run(). A test calls two_items() first, then
// run(), and checks the returned notices together with finished.
class BatchNotifyTest : public ::testing::Test {
 protected:
  void two_items() {
    folder.write_ecl({{folder.work("a.avi"), folder.work("a.m2v")},
                      {folder.work("b.avi"), folder.work("b.m2v")}});
    folder.encoder().plan("stream");
  }
  // kobl-batch in the folder with PATH set (empty: ours); the notices it
  // caused.
  std::vector<std::string> run(std::vector<std::string> arguments, const std::string& path = "") {
    // The record file is only ever appended to and may hold notices from earlier runs, so the
    // lines already there are counted first and dropped afterwards.
    const auto before = notices().size();
    auto environment = test::settings_environment(config_folder());
    if (!path.empty()) environment["PATH"] = path;
    finished = BatchProgram(folder.work(""), arguments, environment).wait();
    // Read once, with no waiting, as soon as the program has ended: the tests count on the notice
    // having been delivered by then. The server writes its line before it answers the call.
    auto lines = notices();
    lines.erase(lines.begin(), lines.begin() + static_cast<long>(before));
    return lines;
  }
  // BatchFolder keeps the settings in config/ beside work/.
  fs::path config_folder() const {
    // The name x is only a handle for going up: from work/x the first parent is work and the
    // second the folder that holds both work and config. No such file is needed.
    return fs::path(folder.work("x")).parent_path().parent_path() / "config";
  }

  BatchFolder folder;
  Finished finished;
};

TEST_F(BatchNotifyTest, ABatchThatWentWellSaysHowManyItemsWereEncoded) {
  two_items();
  const auto told = run({"--notify", "--quiet", "list.ecl"});
  EXPECT_EQ(finished.code, 0) << finished.err;
  EXPECT_EQ(told, std::vector<std::string>{"KOBL\tKOBL batch finished\t2 items encoded"});
  // Both streams are joined so that one check covers them.
  EXPECT_EQ(finished.out + finished.err, "") << "--quiet stays quiet";
}

TEST_F(BatchNotifyTest, AFailedBatchNamesTheFirstFailure) {
  two_items();
  // Replaces the plan for the first encoder call only. With --jobs=1 the items run one after
  // another, so that call belongs to item 1 and the second item still succeeds.
  folder.encoder().plan(1, "missing exit 3");
  const auto told = run({"--notify", "--jobs=1", "--progress=lines", "list.ecl"});
  EXPECT_EQ(finished.code, 1);
  // The \\n is a backslash and an n, as the server records the line break between the failure and
  // the count.
  EXPECT_EQ(told, std::vector<std::string>{"KOBL\tKOBL batch failed\tItem 1 failed: mencoder "
                                           "ended with exit code 3\\n1 of 2 items encoded"});
}

TEST_F(BatchNotifyTest, NoNoticeWithoutTheOption) {
  two_items();
  EXPECT_TRUE(run({"--quiet", "list.ecl"}).empty());
  EXPECT_EQ(finished.code, 0);
}

TEST_F(BatchNotifyTest, GdbusSendsItWhenNotifySendIsMissing) {
  two_items();
  // With notify-send off the PATH but gdbus still on it, the notice has to go through gdbus, and
  // its text must come out the same.
  const ProgramsWithout gdbus_only({"notify-send"});
  const auto told = run({"--notify", "--quiet", "--resume", "list.ecl"}, gdbus_only.path());
  EXPECT_EQ(finished.code, 0) << finished.err;
  EXPECT_EQ(told, std::vector<std::string>{"KOBL\tKOBL batch finished\t2 items encoded"});
  // Again: both outputs pass the check now.
  const auto again = run({"--notify", "--quiet", "--resume", "list.ecl"}, gdbus_only.path());
  // Skipped items are counted apart from encoded ones, and a batch that had nothing left to encode
  // still sends its notice.
  EXPECT_EQ(again,
            std::vector<std::string>{"KOBL\tKOBL batch finished\t0 items encoded, 2 skipped"});
}

TEST_F(BatchNotifyTest, WithoutASenderTheBatchSaysSoAndKeepsItsStatus) {
  two_items();
  const ProgramsWithout nothing({"notify-send", "gdbus"});
  // The batch itself went well, so a missing sender leaves the exit code at 0. The message reaches
  // the error stream even under --quiet.
  EXPECT_TRUE(run({"--notify", "--quiet", "list.ecl"}, nothing.path()).empty());
  EXPECT_EQ(finished.code, 0);
  EXPECT_EQ(finished.err,
            "kobl-batch: no desktop notification: neither notify-send (package libnotify-bin) nor "
            "gdbus was found on PATH\n");
}

TEST_F(BatchNotifyTest, AServerThatIsNotThereIsReportedNotWaitedFor) {
  two_items();
  auto environment = test::settings_environment(config_folder());
  // Points the senders at a socket path in the work folder where no bus listens. notify-send is
  // still found and started, so this covers a sender that fails rather than one that is missing.
  environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + folder.work("no-bus");
  const Finished run =
      BatchProgram(folder.work(""), {"--notify", "--quiet", "list.ecl"}, environment).wait(30);
  EXPECT_EQ(run.code, 0);
  // Matched only up to the exit code, so the test does not depend on which number notify-send
  // returns.
  EXPECT_NE(run.err.find("kobl-batch: no desktop notification: notify-send ended with exit code"),
            std::string::npos)
      << run.err;
}

// Bodies are read as markup by most servers, and D-Bus takes only UTF-8.
TEST(NoticeBody, EscapesMarkupAndMendsBytesThatAreNotUtf8) {
  struct Case {
    const char* label;
    std::string body;
    std::string sent;
  };
  // Complete UTF-8 sequences pass unchanged, and each byte that cannot belong to one becomes its
  // own U+FFFD, written EF BF BD. So a lone E9 gives one, the cut E2 82 gives two and the
  // surrogate ED A0 80 gives three.
  const std::vector<Case> cases{
      {"plain", "2 items encoded", "2 items encoded"},
      {"markup", "Item 1 failed: <Tom & Jerry>.avi", "Item 1 failed: &lt;Tom &amp; Jerry&gt;.avi"},
      {"utf8 kept", "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAC",
       "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAC"},
      {"latin1", "Caf\xE9.avi", "Caf\xEF\xBF\xBD.avi"},
      {"cut sequence", "end \xE2\x82", "end \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(batch::notice_body_markup(c.body), c.sent);
  }
}

TEST(NoticeText, SaysWhatTheBatchCameTo) {
  using batch::Outcome;
  // Sets only the number, outcome and reason; the other fields keep their defaults.
  const auto item = [](int number, Outcome outcome, std::string reason = {}) {
    batch::ItemResult result;
    result.info.number = number;
    result.outcome = outcome;
    result.reason = std::move(reason);
    return result;
  };
  struct Case {
    const char* label;
    batch::Summary summary;
    std::string summary_line, body;
  };
  // The total takes in items that never ran: one ok, one interrupted and one not run give "1 of
  // 3". Of several failures only the first is named, with its reason. When all went well the total
  // is dropped, and a single item is written in the singular.
  const std::vector<Case> cases{
      {"one ok", {{item(1, Outcome::ok)}, {}, 0}, "KOBL batch finished", "1 item encoded"},
      {"first failure in file order",
       {{item(1, Outcome::ok), item(2, Outcome::failed, "no picture"),
         item(3, Outcome::failed, "later")},
        {},
        1},
       "KOBL batch failed",
       "Item 2 failed: no picture\n1 of 3 items encoded"},
      {"interrupted",
       {{item(1, Outcome::ok), item(2, Outcome::interrupted), item(3, Outcome::not_run)}, {}, 130},
       "KOBL batch stopped",
       "1 of 3 items encoded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const batch::Notice notice = batch::batch_notice(c.summary);
    EXPECT_EQ(notice.summary, c.summary_line);
    // The body is compared before it is sent, so its line break is a real newline here.
    EXPECT_EQ(notice.body, c.body);
  }
}

}  // namespace
}  // namespace kobl
