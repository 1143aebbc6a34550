#pragma once
// The settings file as the window loads it into its fields and saves it.

#include <string>

#include "app/form.h"
#include "app/state.h"
#include "encode/settings_file.h"

namespace kobl {

// read_settings of settings_path into e_menc, filter, libav and the range.
// A file that exists but cannot be read: a box names it and the reason, the
// defaults fill the fields, and the file is not written in this run.
void load_settings(AppState& state, Form& form);

// Writes the three text keys to settings_path, unless the file already holds
// exactly them. A save that fails (a read-only file, a full disk) leaves the
// file whole and is told once a run: the reason in the command log, a short
// text on the status line.
void save_settings(AppState& state, Display& display);

}  // namespace kobl
