#include "window/unit1.h"

#include <QKeySequence>
#include <exception>

#include "app/settings.h"
#include "app/startup.h"
#include "platform/platform.h"
#include "window/artwork.h"

using kobl::window::ByteField;
using kobl::window::from_bytes;
using kobl::window::make_button;
using kobl::window::make_field;
using kobl::window::make_picture;
using kobl::window::path_bytes;
using kobl::window::show_error;

namespace {

// System menu, minimise and close buttons, no maximise button; setFixedSize
// makes the border fixed.
constexpr Qt::WindowFlags window_flags = Qt::Window | Qt::CustomizeWindowHint |
                                         Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                         Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;

QString chosen_path(const QFileDialog* dialog) {
  return dialog ? dialog->selectedFiles().value(0) : QString();
}

}  // namespace

TForm1::TForm1(kobl::AppState& state) : QWidget(nullptr, window_flags), state_(state) {
  setObjectName("Form1");
  setWindowTitle("KOBL 0.4");
  setWindowIcon(kobl::window::program_icon());
  setFixedSize(399, 167);
  move(412, 308);
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  setPalette(black);
  setAutoFillBackground(true);
  setFont(kobl::window::form_font());
  setStyleSheet(kobl::window::form_style_sheet());
  create_actions();
  create_fields();
  create_pictures_and_buttons();
  set_tab_order();
  attach_handlers();
}

void TForm1::start_up(const std::vector<std::string>& args) {
  // The handlers leave the saving to the start-up while it fills the fields,
  // also when it ends with an error.
  struct Filling {
    bool& flag;
    ~Filling() { flag = false; }
  } filling{starting_up_};
  starting_up_ = true;
  kobl::start_up(state_, *this, args);
  // A batch that "-ecl" started disables START, as a click on it would.
  if (state_.encoding.worker_active()) b_start->setEnabled(false);
}

void TForm1::create_fields() {
  e_ecl = make_field<ByteField>(this, "e_ecl", {2, 4, 151, 19}, "ecl file",
                                "path to your actual ecl file");
  e_menc = make_field<ByteField>(
      this, "e_menc", {2, 24, 151, 19}, "settings file",
      "this is the actual path to your mencoder(avs). if this path is not valid, "
      "change it with the [ . ] button ");
  libav =
      make_field<ByteField>(this, "libav", {170, 4, 183, 19}, from_bytes(kobl::default_libav_text),
                            "enter your libav parameter settings here");
  filter = make_field<ByteField>(this, "filter", {170, 24, 183, 19}, "      ",
                                 "enter your mencoder filter settings here");
  // What the settings file holds is read back whole.
  for (ByteField* saved : {e_menc, libav, filter}) saved->limit_bytes(kobl::max_setting_length);
  Memo1 = kobl::window::make_log(this, "Memo1", {2, 46, 395, 97},
                                 "your mencoder commands. execute them in the dos box, if you "
                                 "want to test specific parameters");
  info = make_field(this, "info", {2, 144, 351, 19}, " info >> please load your ecl file now!", {});
  frames =
      make_field(this, "frames", {352, 144, 45, 19}, {}, "number of frames in the actual item");
}

void TForm1::create_pictures_and_buttons() {
  const QPixmap browse = kobl::window::browse_picture();
  Image2 =
      make_picture(this, "Image2", {152, 5, 21, 21}, browse, "load your ecl file with this button");
  Image3 = make_picture(this, "Image3", {152, 25, 21, 19}, browse,
                        "load your mencoder binary with this button");
  Image1 = make_picture(this, "Image1", {356, 4, 49, 49}, kobl::window::start_picture(),
                        "start encoding");
  b_start = make_button(this, "b_start", {432, 156, 41, 40}, "START");
  b_ecl = make_button(this, "b_ecl", {440, 96, 16, 15}, FileOpen1->text());
  b_settings = make_button(this, "b_settings", {436, 65, 17, 19}, ".");
  // Out of sight but shown and enabled, so that its mnemonic Alt+B works;
  // out of the Tab order, so that no Tab and Space closes KOBL unseen.
  exitbtn = make_button(this, "exitbtn", {424, 128, 33, 17}, FileExit1->text());
  exitbtn->setFocusPolicy(Qt::NoFocus);
  for (QPushButton* hidden : {b_start, b_ecl, b_settings}) hidden->hide();
}

void TForm1::create_actions() {
  ActionList1 = new QObject(this);
  ActionList1->setObjectName("ActionList1");
  FileOpen1 = new QAction(".", ActionList1);
  FileOpen2 = new QAction("Ö&ffnen...", ActionList1);
  FileExit1 = new QAction("&Beenden", ActionList1);
  FileOpen1->setObjectName("FileOpen1");
  FileOpen2->setObjectName("FileOpen2");
  FileExit1->setObjectName("FileExit1");
  // Both open actions were meant to answer Ctrl+O; the toolkit ignores an
  // ambiguous shortcut, so only the ECL action keeps it.
  FileOpen1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  addActions({FileOpen1, FileOpen2, FileExit1});
}

void TForm1::set_tab_order() {
  QWidget* const order[] = {e_ecl, e_menc, Memo1, info, frames, libav, filter};
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
  e_ecl->setFocus();  // the first in the order has the focus when the window shows
}

void TForm1::attach_handlers() {
  connect(FileOpen1, &QAction::triggered, this,
          [this] { open_file(ecl_dialog_, "FileOpen1Dialog", &TForm1::FileOpen1Accept); });
  connect(FileOpen2, &QAction::triggered, this,
          [this] { open_file(menc_dialog_, "FileOpen2Dialog", &TForm1::FileOpen2Accept); });
  connect(FileExit1, &QAction::triggered, this, [this] { close(); });
  connect(b_ecl, &QPushButton::clicked, FileOpen1, &QAction::trigger);
  connect(b_settings, &QPushButton::clicked, FileOpen2, &QAction::trigger);
  connect(exitbtn, &QPushButton::clicked, FileExit1, &QAction::trigger);
  connect(b_start, &QPushButton::clicked, this, [this] { b_startClick(); });
  Image1->on_click = [this] { b_startClick(); };
  Image2->on_click = [this] { Image2Click(); };
  Image3->on_click = [this] { Image3Click(); };
  connect(e_ecl, &QLineEdit::textChanged, this, [this] { e_eclChange(); });
  connect(libav, &QLineEdit::textChanged, this, [this] { libavChange(); });
  connect(filter, &QLineEdit::textChanged, this, [this] { filterChange(); });
  connect(e_menc, &QLineEdit::textChanged, this, [this] { e_mencChange(); });
}

void TForm1::open_file(QFileDialog*& dialog, const char* name, void (TForm1::*accept)()) {
  if (!dialog) dialog = kobl::window::make_open_dialog(this, name);
  if (dialog->exec() == QDialog::Accepted) (this->*accept)();
}

void TForm1::guarded(const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& error) {
    show_error(error.what());
  } catch (...) {
    show_error("");
  }
}

void TForm1::FileOpen1Accept() {
  guarded([this] {
    e_ecl->set_bytes(path_bytes(chosen_path(ecl_dialog_)));
    kobl::load_ecl(state_, *this);
    if (state_.jobs.last_item > 0) b_start->setEnabled(true);
    kobl::save_settings(state_, *this);
  });
}

void TForm1::FileOpen2Accept() {
  guarded([this] {
    e_menc->set_bytes(path_bytes(chosen_path(menc_dialog_)));
    kobl::save_settings(state_, *this);
  });
}

void TForm1::b_startClick() {
  guarded([this] {
    if (state_.encoding.start_run(state_.jobs, *this)) b_start->setEnabled(false);
  });
}

void TForm1::Image2Click() { b_ecl->click(); }
void TForm1::Image3Click() { b_settings->click(); }

void TForm1::filterChange() { save_after_change(); }
void TForm1::libavChange() { save_after_change(); }
// Saves as libavChange does; the file holds no ECL path.
void TForm1::e_eclChange() { save_after_change(); }

void TForm1::save_after_change() {
  guarded([this] {
    if (!starting_up_) kobl::save_settings(state_, *this);
  });
}

// A folder, an empty text and a missing path all count as no file.
void TForm1::e_mencChange() {
  guarded([this] {
    const bool found = kobl::platform::file_exists(e_menc->bytes());
    QPalette look = e_menc->palette();
    look.setColor(QPalette::Text, found ? Qt::black : Qt::red);
    e_menc->setPalette(look);
  });
}
