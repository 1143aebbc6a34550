// The window's notice at the end of a batch, received by a notification
// server on a session bus of the test's own
// (tests/desktop/with-notification-server).

#include <QTest>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "app/settings.h"
#include "app/startup.h"
#include "support/fake_encoder.h"
#include "window/batch_notice.h"
#include "window/window_fixture.h"

namespace kobl::test {
namespace {

std::vector<std::string> recorded_notices() {
  const char* record = std::getenv("KOBL_TEST_NOTICES");
  if (record == nullptr) throw std::runtime_error("run under with-notification-server");
  std::ifstream file(record);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

class WindowNotice : public WindowTest {
 protected:
  WindowNotice() : encoder(dir.path() / "encoder"), before(recorded_notices().size()) {
    write_file(settings_file(), settings_text(encoder.path(), default_libav_text, ""));
    // 20 frames: from 10 on, the output check reads each pass's exit code.
    std::string text = "[general]\nversion=1\n";
    for (const std::string n : {"1", "2"})
      text += "[item" + n + "]\nname=" + dir.file("source" + n + ".avi") +
              "\nvid_file=" + dir.file("out" + n + ".m2v") + "\nencode_last=20\ngop_m=3\n";
    write_file(dir.file("jobs.ecl"), text);
    ecl = dir.file("jobs.ecl");
  }

  // Another window takes the foreground, as when the user works elsewhere.
  void look_elsewhere() {
    elsewhere.show();
    elsewhere.activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), &elsewhere);
  }

  // The ECL file loaded as its dialog loads it, then the start picture.
  // (The offscreen platform leaves a closed dialog the focus, which would
  // count as the window's own, so the dialog itself is not used.)
  void run_batch_from_the_window() {
    form->e_ecl->set_bytes(ecl);
    load_ecl(state, *form);
    QTest::mouseClick(form->Image1, Qt::LeftButton);
  }

  void wait_for_the_end() { QTRY_VERIFY_WITH_TIMEOUT(!state.encoding.worker_active(), 20000); }

  // The notices since the test began, up to a marker sent now: the bus
  // keeps one sender's messages in order, so a notice sent before it has
  // arrived once the marker has.
  std::vector<std::string> notices() {
    EXPECT_TRUE(window::send_notice({"marker", "end"}));
    std::vector<std::string> lines;
    for (int i = 0; i < 500; ++i) {
      lines = recorded_notices();
      if (!lines.empty() && lines.back() == "KOBL\tmarker\tend") break;
      QTest::qWait(10);
    }
    if (lines.empty() || lines.back() != "KOBL\tmarker\tend") {
      ADD_FAILURE() << "the marker never arrived";
      return {"(no marker)"};
    }
    lines.erase(lines.begin(), lines.begin() + static_cast<long>(before));
    std::erase(lines, "KOBL\tmarker\tend");
    return lines;
  }

  FakeEncoder encoder;
  std::size_t before;
  std::string ecl;
  QWidget elsewhere;
};

TEST_F(WindowNotice, ABatchThatEndsBehindAnotherWindowSaysHowManyItemsWereEncoded) {
  start();
  look_elsewhere();
  run_batch_from_the_window();
  wait_for_the_end();
  ASSERT_EQ(form->info->text(), QString("encoding finished :)"));
  EXPECT_EQ(notices(), std::vector<std::string>{"KOBL\tKOBL batch finished\t2 items encoded"});
}

TEST_F(WindowNotice, NoneWhileTheWindowIsInTheForeground) {
  start();
  run_batch_from_the_window();
  reactivate();
  wait_for_the_end();
  ASSERT_EQ(form->info->text(), QString("encoding finished :)"));
  EXPECT_EQ(notices(), std::vector<std::string>{});
}

// The failure's box holds the batch until someone answers it, so the notice
// goes out with the box, and the end of the batch sends no second one.
TEST_F(WindowNotice, AFailureIsToldOnceWhenItsBoxShows) {
  encoder.plan(1, "missing exit 1");
  start();
  look_elsewhere();
  std::vector<std::string> while_the_box_shows;
  modals.then([&](QWidget* box) {
    // Sent before the box showed, but the bus may deliver the marker first.
    QTRY_VERIFY_WITH_TIMEOUT(recorded_notices().size() > before, 5000);
    while_the_box_shows = notices();
    ModalDriver::press_ok()(box);
  });
  run_batch_from_the_window();
  wait_for_the_end();
  ASSERT_EQ(while_the_box_shows.size(), 1u);
  EXPECT_TRUE(while_the_box_shows[0].starts_with("KOBL\tKOBL batch failed\t"))
      << while_the_box_shows[0];
  EXPECT_NE(while_the_box_shows[0].find("failed: mencoder ended with exit code 1."),
            std::string::npos)
      << while_the_box_shows[0];
  EXPECT_EQ(notices(), while_the_box_shows) << "no second notice at the end";
}

TEST_F(WindowNotice, AnUnattendedRunThatClosesItselfSendsNone) {
  build();
  form->start_up({"-ecl", ecl});
  QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible() && !state.encoding.worker_active(), 20000);
  EXPECT_EQ(encoder.calls(), 4);
  EXPECT_EQ(notices(), std::vector<std::string>{});
}

TEST_F(WindowNotice, AnUnattendedRunThatFailsTellsTheFailure) {
  encoder.plan(3, "missing exit 1");
  modals.then(ModalDriver::press_ok());
  build();
  form->start_up({"-ecl", ecl});
  wait_for_the_end();
  const auto told = notices();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("KOBL batch failed\tEncoding of "), std::string::npos) << told[0];
}

}  // namespace
}  // namespace kobl::test
