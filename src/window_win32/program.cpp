#include "window_win32/program.h"

#include <exception>

#include "app/state.h"
#include "window_win32/form_parts.h"
#include "window_win32/unit1.h"

namespace kobl::window_win32 {

int run_program(const std::vector<std::string>& args) {
  AppState state;
  // The form outlives a failed start-up, since a worker that the start-up
  // began may still be talking to it.
  TForm1 form(state);
  bool started = false;
  try {
    form.start_up(args);
    started = true;
  } catch (const std::exception& error) {
    show_error(error.what());
  } catch (...) {
    show_error("");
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

}  // namespace kobl::window_win32
