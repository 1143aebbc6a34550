#pragma once
// The settings file as the window loads it into its fields and saves it.

#include <string>

#include "app/form.h"
#include "app/state.h"
#include "encode/settings_file.h"

namespace kobl {

// read_settings of settings_path into e_menc, filter, libav and the range.
void load_settings(AppState& state, Form& form);

// Writes the three text keys to settings_path, unless the file already holds
// exactly them; failure is silent.
void save_settings(const AppState& state, Display& display);

}  // namespace kobl
