#pragma once
// The start-up of the main window and the actions its handlers share.

#include <string>
#include <vector>

#include "app/form.h"
#include "app/state.h"

namespace kobl {

// settings_path, load_settings, then the command-line scan: each "-ecl"
// followed by a path loads that file and issues the start request; at the
// end one save_settings. The form's change handlers must not save while the
// start-up fills the fields. `args` holds the arguments after the program
// name. Errors pass out, and then nothing is saved.
void start_up(AppState& state, Form& form, const std::vector<std::string>& args);

// Loads the file named by e_ecl and shows the count on the status line, or
// where and why the load stopped. A conversion error passes on after that.
// The result tells whether every item of the file was loaded.
LoadResult load_ecl(AppState& state, Display& display);

// The start request.
void start_run(AppState& state, Display& display);

}  // namespace kobl
