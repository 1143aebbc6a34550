// The entry point: the application object, the main window, the message loop.
// The exit code is always 0.

#include <QApplication>
#include <exception>
#include <string>
#include <vector>

#include "app/state.h"
#include "window/unit1.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);  // takes Qt's own options out of argv
  kobl::AppState state;
  const std::vector<std::string> args(argv + 1, argv + argc);
  // The form outlives a failed start-up, since a worker that the start-up
  // began may still be talking to it.
  TForm1 form(state);
  bool started = false;
  try {
    form.start_up(args);
    started = true;
  } catch (const std::exception& error) {
    kobl::window::show_error(error.what());
  } catch (...) {
    kobl::window::show_error("");
  }
  if (started) {
    form.show();
    application.exec();
  }
  // A worker still running must not outlive the window it talks to.
  state.encoding.finish_program();
  return 0;
}
