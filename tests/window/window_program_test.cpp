// The built program as a child process: unattended runs with "-ecl" close
// the program by themselves with exit code 0.

#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>

#include "support/test_support.h"
#include "window/window_fixture.h"

namespace kobl::test {
namespace {

class Program : public ::testing::Test {
 protected:
  Program() {
    write_file(encoder, "#!/bin/sh\necho \"$@\" >> \"" + dir.file("calls") + "\"\n");
    std::filesystem::permissions(encoder, std::filesystem::perms::owner_all);
    write_file(dir.file("KOBL_Settings.txt"),
               "first=1\r\n" + settings_text(encoder, "vbitrate=800", ""));
  }

  // Runs the program in the scratch folder; false when it did not end.
  bool run(const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(dir.path().string()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(QString::fromStdString(dir.path().string()));
    process.start(KOBL_BINARY, args);
    return process.waitForFinished(60000);
  }

  std::string ecl(const std::string& items) {
    write_file(dir.file("jobs.ecl"), "[general]\n" + items);
    return dir.file("jobs.ecl");
  }

  TempDir dir;
  const std::string encoder = dir.file("fake-mencoder");
  QProcess process;
};

TEST_F(Program, AnEclWithoutItemsClosesTheProgramAtOnce) {
  ASSERT_TRUE(run({"-ecl", QString::fromStdString(ecl(""))}));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.file("calls")));
}

TEST_F(Program, AnUnattendedBatchRunsBothPassesAndEnds) {
  const std::string out = dir.file("out.m2v");
  const std::string items = "[item1]\nname=" + dir.file("in.avi") + "\nvid_file=" + out +
                            "\nencode_last=5\ngop_m=3\ngop_nm=4\n";
  ASSERT_TRUE(run({"-ecl", QString::fromStdString(ecl(items))}));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 0);
  const std::string calls = read_file(dir.file("calls"));
  EXPECT_NE(calls.find("vpass=1"), std::string::npos) << calls;
  EXPECT_NE(calls.find("vpass=2"), std::string::npos) << calls;
  EXPECT_TRUE(std::filesystem::exists(out));
  // Saved by the start-up's changes, without the range key.
  EXPECT_EQ(read_file(dir.file("KOBL_Settings.txt")), settings_text(encoder, "vbitrate=800", ""));
}

}  // namespace
}  // namespace kobl::test
