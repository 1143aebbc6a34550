#pragma once
// A main window on a scratch settings folder, and a driver that answers the
// modal boxes and dialogs the window opens, from inside their own loops.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "window/unit1.h"

namespace kobl::test {

// What a modal window showed when it was answered.
struct ModalSeen {
  std::string kind;   // "box", "dialog" or another class name
  std::string name;   // object name (the dialogs) or title (the boxes)
  std::string text;   // a box's text
  int buttons = 0;    // a box's button count
  bool owned = true;  // has a parent widget
};

// Answers each modal window that shows with the next queued action; a modal
// window with no action left is recorded as unexpected and closed.
class ModalDriver {
 public:
  using Action = std::function<void(QWidget*)>;
  ModalDriver();
  void then(Action action) { actions_.push_back(std::move(action)); }
  const std::vector<ModalSeen>& seen() const { return seen_; }
  const std::vector<ModalSeen>& unexpected() const { return unexpected_; }
  bool idle() const { return actions_.empty(); }

  // Ready-made actions.
  static Action press_ok();
  static Action cancel();
  static Action choose(const std::string& path);

 private:
  void poll();
  QTimer timer_;
  std::deque<Action> actions_;
  QPointer<QWidget> last_;  // answered and still shown
  int polls_since_action_ = 0;
  static constexpr int stuck_polls = 500;  // a window left open is closed after this
  std::vector<ModalSeen> seen_;
  std::vector<ModalSeen> unexpected_;
};

// The settings file as three lines, the way it is written.
std::string settings_text(const std::string& menc, const std::string& lav,
                          const std::string& filter);

class WindowTest : public ::testing::Test {
 protected:
  WindowTest();
  ~WindowTest() override;

  // Builds the window, runs the start-up and shows the window.
  void start(const std::vector<std::string>& args = {});
  void build() { form = std::make_unique<TForm1>(state); }
  // Gives the activation back to the window after a dialog, as a window
  // manager does; the offscreen platform leaves it with the closed dialog.
  void reactivate();

  std::string settings_file() const { return dir.file("KOBL_Settings.txt"); }
  bool settings_exist() const;
  // An ECL file with `count` items of the given frame count.
  std::string write_ecl(const std::string& name, int count, const std::string& extra = "");

  TempDir dir;
  AppState state;
  std::unique_ptr<TForm1> form;
  ModalDriver modals;

 private:
  QByteArray saved_config_home_;
};

}  // namespace kobl::test
