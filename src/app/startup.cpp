#include "app/startup.h"

#include "app/settings.h"
#include "platform/platform.h"

namespace kobl {

void start_up(AppState& state, Form& form, const std::vector<std::string>& args) {
  // With no settings folder the path stays empty: reads find nothing and
  // writes fail silently, as for a write-protected folder.
  if (const std::string folder = platform::settings_directory(); !folder.empty())
    state.settings_path = folder + "/" + settings_file_name;
  load_settings(state, form);
  // The last argument is never examined alone: "-ecl" needs a path after it.
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] != "-ecl") continue;
    state.ecl_arg = args[i + 1];
    form.set_text(Field::e_ecl, state.ecl_arg);
    state.run.auto_mode = true;
    load_ecl(state, form);
    start_run(state, form);
  }
}

void load_ecl(AppState& state, Display& display) {
  const LoadResult result = load_ecl_file(display.text(Field::e_ecl), state.jobs);
  display.set_status(load_status_text(state.jobs, result));
}

void start_run(AppState& state, Display& display) {
  state.encoding.start_run(state.jobs, display);
}

}  // namespace kobl
