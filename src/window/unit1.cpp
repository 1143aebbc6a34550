/*
 * Builds the main window and wires its controls to the handlers. The constructor first creates
 * actions, fields, pictures and buttons, then sets the tab order and connects the handlers, since
 * both of those use the pointers filled before. A click on a browse picture travels through a
 * hidden button to an action, which runs a file dialog and hands the chosen path's bytes to a
 * WindowCore method. The start picture and its button both lead straight to the start handler.
 */
#include "window/unit1.h"

#include <QKeySequence>

#include "app/settings.h"
#include "window/artwork.h"

using kobl::design::Control;
using kobl::window::ByteField;
using kobl::window::design_text;
using kobl::window::make_button;
using kobl::window::make_field;
using kobl::window::make_picture;

namespace {

// System menu, minimise and close buttons, no maximise button; setFixedSize
// makes the border fixed.
constexpr Qt::WindowFlags window_flags = Qt::Window | Qt::CustomizeWindowHint |
                                         Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                         Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;

QAction* make_action(QObject* list, const kobl::design::ActionDesign& design) {
  auto* action = new QAction(design_text(design.caption), list);
  action->setObjectName(design.name);
  // A ctrl_key of zero leaves the action without a shortcut; 'O' would give Ctrl+O, as Qt::Key
  // uses the ASCII codes of capital letters.
  if (design.ctrl_key) action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(design.ctrl_key)));
  return action;
}

}  // namespace

TForm1::TForm1(kobl::AppState& state) : QWidget(nullptr, window_flags), kobl::WindowCore(state) {
  // The style sheet selects on this name, so it has to be set before the sheet is applied; with
  // another name the fields would lose their colours and borders.
  setObjectName("Form1");
  setWindowTitle(kobl::design::window_title);
  setWindowIcon(kobl::window::program_icon());
  setFixedSize(kobl::design::client_width, kobl::design::client_height);
  move(kobl::design::window_left, kobl::design::window_top);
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

void TForm1::create_fields() {
  e_ecl = make_field<ByteField>(this, Control::e_ecl);
  e_menc = make_field<ByteField>(this, Control::e_menc);
  libav = make_field<ByteField>(this, Control::libav);
  filter = make_field<ByteField>(this, Control::filter);
  // What the settings file holds is read back whole.
  for (ByteField* saved : {e_menc, libav, filter}) saved->limit_bytes(kobl::max_setting_length);
  Memo1 = kobl::window::make_log(this, Control::Memo1);
  info = make_field(this, Control::info);
  frames = make_field(this, Control::frames);
}

void TForm1::create_pictures_and_buttons() {
  const QPixmap browse = kobl::window::browse_picture();
  Image2 = make_picture(this, Control::Image2, browse);
  Image3 = make_picture(this, Control::Image3, browse);
  Image1 = make_picture(this, Control::Image1, kobl::window::start_picture());
  b_start = make_button(this, Control::b_start);
  b_ecl = make_button(this, Control::b_ecl);
  b_settings = make_button(this, Control::b_settings);
  exitbtn = make_button(this, Control::exitbtn);
  // A click here leaves the focus in the field that had it.
  exitbtn->setFocusPolicy(Qt::NoFocus);
  // Hidden, yet still in use: click() works on a button that is not shown, and the browse pictures
  // depend on that.
  for (QPushButton* hidden : {b_start, b_ecl, b_settings}) hidden->hide();
}

void TForm1::create_actions() {
  ActionList1 = new QObject(this);
  ActionList1->setObjectName("ActionList1");
  FileOpen1 = make_action(ActionList1, kobl::design::FileOpen1);
  FileOpen2 = make_action(ActionList1, kobl::design::FileOpen2);
  FileExit1 = make_action(ActionList1, kobl::design::FileExit1);
  // Being children of ActionList1 only gives the actions an owner; they must also be added to the
  // window for their shortcuts to work in it.
  addActions({FileOpen1, FileOpen2, FileExit1});
}

void TForm1::set_tab_order() {
  QWidget* previous = nullptr;
  // Each stop is linked to the one before it, so stops A, B and C give the pairs A-B and B-C. The
  // order is that of the design list, and the control of every stop must already exist.
  for (const kobl::design::ControlDesign& design : kobl::design::control_designs()) {
    if (!design.tab_stop) continue;
    QWidget* next = control(design.control);
    if (previous) setTabOrder(previous, next);
    previous = next;
  }
  e_ecl->setFocus();  // the first in the order has the focus when the window shows
}

QWidget* TForm1::control(Control control) const {
  // With no default case a compiler can warn when a new Control value is not handled here; nullptr
  // is left for a value that matches none.
  switch (control) {
    case Control::e_ecl: return e_ecl;
    case Control::e_menc: return e_menc;
    case Control::Memo1: return Memo1;
    case Control::info: return info;
    case Control::exitbtn: return exitbtn;
    case Control::frames: return frames;
    case Control::libav: return libav;
    case Control::filter: return filter;
    case Control::Image3: return Image3;
    case Control::Image2: return Image2;
    case Control::Image1: return Image1;
    case Control::b_start: return b_start;
    case Control::b_ecl: return b_ecl;
    case Control::b_settings: return b_settings;
  }
  return nullptr;
}

void TForm1::attach_handlers() {
  connect(FileOpen1, &QAction::triggered, this, [this] {
    open_file(ecl_dialog_, "FileOpen1Dialog", &kobl::WindowCore::ecl_file_chosen);
  });
  connect(FileOpen2, &QAction::triggered, this, [this] {
    open_file(menc_dialog_, "FileOpen2Dialog", &kobl::WindowCore::encoder_chosen);
  });
  connect(FileExit1, &QAction::triggered, this, [this] { close(); });
  // The button triggers the action instead of opening the dialog itself, so button, picture and
  // shortcut share one path.
  connect(b_ecl, &QPushButton::clicked, FileOpen1, &QAction::trigger);
  connect(b_settings, &QPushButton::clicked, FileOpen2, &QAction::trigger);
  connect(exitbtn, &QPushButton::clicked, FileExit1, &QAction::trigger);
  connect(b_start, &QPushButton::clicked, this, [this] { b_startClick(); });
  Image1->on_click = [this] { b_startClick(); };
  Image2->on_click = [this] { Image2Click(); };
  Image3->on_click = [this] { Image3Click(); };
  // textChanged fires for texts set by the program as well as for typing, so both reach these
  // handlers. e_menc has a handler of its own.
  for (ByteField* saved : {e_ecl, libav, filter})
    connect(saved, &QLineEdit::textChanged, this, [this] { saved_field_changed(); });
  connect(e_menc, &QLineEdit::textChanged, this, [this] { e_mencChange(); });
}

void TForm1::open_file(QFileDialog*& dialog, const char* name,
                       void (kobl::WindowCore::*accept)(const std::string&)) {
  // The pointer is a reference to the window's member: the dialog is made on first use, kept for
  // later ones and deleted with the window, its parent.
  if (!dialog) dialog = kobl::window::make_open_dialog(this, name);
  // Cancelling leaves everything as it was. After acceptance, value(0) yields an empty string
  // rather than failing if the list of files is empty.
  if (dialog->exec() != QDialog::Accepted) return;
  (this->*accept)(kobl::window::path_bytes(dialog->selectedFiles().value(0)));
}

// click() does nothing on a disabled button, so disabling b_ecl stops its picture as well.
void TForm1::Image2Click() { b_ecl->click(); }
void TForm1::Image3Click() { b_settings->click(); }
