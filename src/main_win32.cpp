// The Windows program's entry point: the main window, the message loop.
// A GUI program; the exit code is always 0.

#include <windows.h>

#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "app/state.h"
#include "window_win32/form_parts.h"
#include "window_win32/unit1.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  kobl::AppState state;
  // The C runtime's split of the ANSI command line, as the Windows rules say.
  const std::vector<std::string> args(__argv + 1, __argv + __argc);
  // The form outlives a failed start-up, since a worker that the start-up
  // began may still be talking to it.
  TForm1 form(state);
  bool started = false;
  try {
    form.start_up(args);
    started = true;
  } catch (const std::exception& error) {
    kobl::window_win32::show_error(error.what());
  } catch (...) {
    kobl::window_win32::show_error("");
  }
  if (started) {
    form.show();
    form.run_message_loop();
  }
  // A closed window answers the worker at once, so it can be ended and joined.
  form.close();
  state.encoding.finish_program();
  return 0;
}
