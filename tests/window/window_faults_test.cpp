// Faults on the real window and the built program: the window closed during
// a pass, the program killed during a pass and started again, and a settings
// folder that cannot be made.

#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "encode/widened_record.h"
#include "platform/platform.h"
#include "support/fake_encoder.h"
#include "window/window_fixture.h"

namespace kobl::test {
namespace {

namespace fs = std::filesystem;

const std::string script = "AviSource(\"a.avi\")\r\ntrim(0,1000)\r\nConvertToYV12()\r\n";
const std::string widened = "AviSource(\"a.avi\")\r\ntrim(0,1002)\r\nConvertToYV12()\r\n";

// An ECL of one item whose source is the script, in `dir`.
std::string script_batch(const TempDir& dir) {
  write_file(dir.file("clip.avs"), script);
  const std::string text = "[item1]\nname=" + dir.file("clip.avs") +
                           "\nvid_file=" + dir.file("out.m2v") +
                           "\nencode_last=100\ngop_m=3\ngop_nm=4\n";
  write_file(dir.file("jobs.ecl"), text);
  return dir.file("jobs.ecl");
}

class WindowFaults : public WindowTest {
 protected:
  WindowFaults() { write_file(settings_file(), settings_text(fake.path(), "mbd=2", "")); }

  // Waits for a started encoder call while the window serves the worker.
  bool started(int call) {
    return QTest::qWaitFor(
        [&] {
          return fs::exists(dir.path() / "enc" / ("call." + std::to_string(call) + ".started"));
        },
        60000);
  }

  // Starts an unattended run of the script batch, closes the window while
  // the encoder of `pass` blocks and ends the program as the entry point
  // does: the encoder stopped, its output removed, the script put back, and
  // the call returns so that the program ends normally.
  void close_mid_pass(int pass, const std::function<void()>& close) {
    const std::string settings_before = read_file(settings_file());
    fake.plan(pass, "partial");
    start({"-ecl", script_batch(dir)});
    ASSERT_TRUE(started(pass));
    ASSERT_EQ(read_file(dir.file("clip.avs")), widened);
    ASSERT_TRUE(fs::exists(state.run.widened_record));

    close();
    ASSERT_FALSE(form->isVisible());
    state.encoding.finish_program();

    EXPECT_FALSE(state.encoding.worker_active());
    EXPECT_FALSE(fs::exists(dir.file("out.m2v")));
    EXPECT_EQ(read_file(dir.file("clip.avs")), script);
    EXPECT_FALSE(fs::exists(state.run.widened_record));
    EXPECT_EQ(read_file(settings_file()), settings_before);
    EXPECT_EQ(fake.calls(), pass);
  }

  FakeEncoder fake{dir.path() / "enc"};
};

TEST_F(WindowFaults, TheExitButtonDuringPassOneStopsTheEncoderAndPutsTheScriptBack) {
  close_mid_pass(1, [&] { QTest::mouseClick(form->exitbtn, Qt::LeftButton); });
}

TEST_F(WindowFaults, ClosingTheWindowDuringPassTwoStopsTheEncoderAndPutsTheScriptBack) {
  close_mid_pass(2, [&] { form->close(); });
}

TEST_F(WindowFaults, WithoutASettingsFolderTheWindowStartsAndGoesOn) {
  write_file(dir.file("plain"), "x");
  qputenv("XDG_CONFIG_HOME", dir.file("plain/config").c_str());

  ASSERT_NO_THROW(start());

  EXPECT_EQ(state.settings_path, "");
  EXPECT_EQ(form->e_menc->text(), "[path to your mencoder]");
  form->libav->setFocus();
  QTest::keyClicks(form->libav, ":trell");  // each keystroke tries to save
  form->e_menc->setText(QString::fromStdString(fake.path()));
  modals.then(ModalDriver::choose(script_batch(dir)));
  form->Image2Click();  // the ECL dialog: loads and tries to save
  reactivate();
  form->b_startClick();
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->info->text() == "encoding finished :)"; }, 60000));
  EXPECT_EQ(fake.calls(), 2);
  EXPECT_EQ(read_file(dir.file("clip.avs")), script);
  EXPECT_EQ(read_file(dir.file("plain")), "x");
  EXPECT_TRUE(form->isVisible());
}

// The built program in the scratch folder, its settings naming the fake.
class KilledProgram : public ::testing::Test {
 protected:
  KilledProgram() {
    write_file(dir.file("KOBL_Settings.txt"), settings_text(fake.path(), "mbd=2", ""));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(dir.path().string()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(QString::fromStdString(dir.path().string()));
  }

  void start(const std::string& ecl) {
    program.start(KOBL_BINARY, {"-ecl", QString::fromStdString(ecl)});
    ASSERT_TRUE(program.waitForStarted(60000));
    if (record.empty()) record = dir.file(widened_record_name(program.processId()));
  }

  bool ended_with_code_zero() {
    return program.waitForFinished(60000) && program.exitStatus() == QProcess::NormalExit &&
           program.exitCode() == 0;
  }

  TempDir dir;
  FakeEncoder fake{dir.path() / "enc"};
  QProcess program;
  std::string record;  // the note of the first program started
};

TEST_F(KilledProgram, LeavesNoEncoderAndTheNextStartPutsBackTheScript) {
  fake.plan(1, "block");
  start(script_batch(dir));
  ASSERT_TRUE(fake.wait_started(1));
  ASSERT_TRUE(fs::exists(record));
  program.kill();  // SIGKILL: nothing of ours runs any more
  ASSERT_TRUE(program.waitForFinished(60000));
  EXPECT_EQ(program.exitStatus(), QProcess::CrashExit);
  EXPECT_EQ(read_file(dir.file("clip.avs")), widened);
  // The encoder dies with the window: no orphan finishes the pass on the
  // folder's pass log beside a later batch.
  EXPECT_TRUE(wait_until([&] { return !platform::process_running(fake.pid(1), ""); }, 2));
  fake.release();
  EXPECT_FALSE(fs::exists(dir.file("out.m2v")));

  write_file(dir.file("empty.ecl"), "[general]\nversion=1\n");
  start(dir.file("empty.ecl"));
  EXPECT_TRUE(ended_with_code_zero());

  EXPECT_EQ(read_file(dir.file("clip.avs")), script);
  EXPECT_FALSE(fs::exists(record));
  EXPECT_EQ(fake.calls(), 1);
}

TEST_F(KilledProgram, AnUnattendedRunThatEndsByItselfLeavesTheScriptAndNoRecord) {
  start(script_batch(dir));
  EXPECT_TRUE(ended_with_code_zero());
  EXPECT_EQ(fake.calls(), 2);
  EXPECT_EQ(fake.call(1).avs, widened);
  EXPECT_EQ(read_file(dir.file("clip.avs")), script);
  EXPECT_FALSE(fs::exists(record));
}

}  // namespace
}  // namespace kobl::test
