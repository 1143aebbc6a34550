#include "window/window_fixture.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>
#include <filesystem>

namespace kobl::test {

ModalDriver::ModalDriver() {
  QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
  timer_.start(10);
}

void ModalDriver::poll() {
  QWidget* modal = QApplication::activeModalWidget();
  if (modal && modal == last_ && ++polls_since_action_ > stuck_polls) {
    unexpected_.push_back({"stuck", modal->objectName().toStdString(), "", 0, true});
    modal->close();
  }
  if (!modal || modal == last_ || !modal->isVisible()) return;
  last_ = modal;
  polls_since_action_ = 0;
  ModalSeen seen{modal->metaObject()->className(), modal->objectName().toStdString(), "", 0,
                 modal->parentWidget() != nullptr};
  if (auto* box = qobject_cast<QMessageBox*>(modal)) {
    seen = {"box", box->windowTitle().toStdString(), box->text().toLocal8Bit().toStdString(),
            static_cast<int>(box->buttons().size()), box->parentWidget() != nullptr};
  } else if (qobject_cast<QFileDialog*>(modal)) {
    seen.kind = "dialog";
  }
  if (actions_.empty()) {
    unexpected_.push_back(seen);
    modal->close();
  } else {
    seen_.push_back(seen);
    const Action action = std::move(actions_.front());
    actions_.pop_front();
    action(modal);
  }
  // A dialog object shown again later counts as a new modal window.
  if (last_ && !last_->isVisible()) last_ = nullptr;
}

ModalDriver::Action ModalDriver::press_ok() {
  return [](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    box->button(QMessageBox::Ok)->click();
  };
}

ModalDriver::Action ModalDriver::cancel() {
  return [](QWidget* modal) {
    auto* dialog = qobject_cast<QDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    dialog->reject();
  };
}

// Puts the path into the dialog's file name field and accepts, as OK does.
ModalDriver::Action ModalDriver::choose(const std::string& path) {
  return [path](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    // As typed by the user: the name field, which also takes missing files.
    // selectFile sets the folder too, so that the dialog's folder model,
    // which loads in the background, cannot put back an older selection.
    dialog->selectFile(QString::fromLocal8Bit(path));
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText(QString::fromLocal8Bit(path));
    QMetaObject::invokeMethod(dialog, "accept");
  };
}

WindowTest::WindowTest() : saved_config_home_(qgetenv("XDG_CONFIG_HOME")) {
  qputenv("XDG_CONFIG_HOME", dir.path().string().c_str());
}

WindowTest::~WindowTest() {
  // A worker talks to the window through the event loop until it ends.
  while (state.encoding.worker_active()) QTest::qWait(10);
  form.reset();
  EXPECT_TRUE(modals.unexpected().empty())
      << "unexpected modal window: " << modals.unexpected().front().name << " "
      << modals.unexpected().front().text;
  EXPECT_TRUE(modals.idle()) << "an expected modal window never showed";
  qputenv("XDG_CONFIG_HOME", saved_config_home_);
}

void WindowTest::start(const std::vector<std::string>& args) {
  build();
  form->start_up(args);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
}

void WindowTest::reactivate() {
  form->activateWindow();
  QTRY_COMPARE(QApplication::activeWindow(), form.get());
}

bool WindowTest::settings_exist() const { return std::filesystem::exists(settings_file()); }

std::string settings_text(const std::string& menc, const std::string& lav,
                          const std::string& filter) {
  return "mencpath=" + menc + "\r\nlavparam=" + lav + "\r\nmfilter=" + filter + "\r\n";
}

std::string WindowTest::write_ecl(const std::string& name, int count, const std::string& extra) {
  std::string text = "[general]\nversion=1\n";
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i + 1);
    text += "[item" + n + "]\nname=" + dir.file("source" + n + ".avi") +
            "\nvid_file=" + dir.file("out" + n + ".m2v") + "\nencode_last=5\ngop_m=3\n" + extra;
  }
  write_file(dir.file(name), text);
  return dir.file(name);
}

}  // namespace kobl::test
