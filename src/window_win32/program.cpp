#include "window_win32/program.h"

#include "app/state.h"
#include "app/system_end.h"
#include "window_win32/unit1.h"

namespace kobl::window_win32 {

int run_program(const std::vector<std::string>& args) {
  AppState state;
  // The form outlives a failed start-up, since a worker that the start-up
  // began may still be talking to it.
  TForm1 form(state);
  const EndOnSystemRequest ending(form);  // a console's Ctrl+C or close: as a close
  return form.run_program(args, [&] {
    form.show();
    form.run_message_loop();
    form.close();
  });
}

}  // namespace kobl::window_win32
