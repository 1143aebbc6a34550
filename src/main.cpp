// The entry point: the application object, the main window, the message loop.
// The exit code is always 0.

#include <QApplication>
#include <string>
#include <vector>

#include "app/state.h"
#include "app/system_end.h"
#include "window/unit1.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);  // takes Qt's own options out of argv
  kobl::AppState state;
  // The form outlives a failed start-up, since a worker that the start-up
  // began may still be talking to it.
  TForm1 form(state);
  const kobl::EndOnSystemRequest ending(form);  // SIGTERM, SIGHUP, SIGINT: as a close
  return form.run_program(std::vector<std::string>(argv + 1, argv + argc), [&] {
    form.show();
    application.exec();
  });
}
