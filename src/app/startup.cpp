#include "app/startup.h"

#include "app/settings.h"
#include "app/status_texts.h"
#include "encode/widened_record.h"
#include "platform/platform.h"

namespace kobl {

namespace {

// Runs that were killed while a script was widened left their notes behind.
void put_back_after_interrupted_runs(const std::string& folder, Display& display) {
  for (const PutBack& put_back : put_back_interrupted_widenings(folder)) {
    if (put_back.status)
      show_status(display, put_back_text(put_back.script_path));
    else
      display.show_message(
          put_back_failure_text(put_back.script_path, put_back.widening, put_back.status.reason()),
          "warning");
  }
}

}  // namespace

void start_up(AppState& state, Form& form, const std::vector<std::string>& args) {
  // With no settings folder the path stays empty: reads find nothing and
  // nothing is written, least of all in the current folder.
  const std::string folder = platform::settings_directory();
  if (!folder.empty()) {
    const std::string folder_prefix = folder + std::string(platform::path_separator());
    state.settings_path = folder_prefix + settings_file_name;
    state.run.widened_record = folder_prefix + widened_record_name(platform::current_process_id());
  } else {
    show_status(form, no_settings_folder_text());
    state.settings_failure_told = true;
  }
  load_settings(state, form);
  put_back_after_interrupted_runs(folder, form);
  // The last argument is never examined alone: "-ecl" needs a path after it.
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] != "-ecl") continue;
    state.ecl_arg = args[i + 1];
    form.set_text(Field::e_ecl, state.ecl_arg);
    state.run.auto_mode = true;
    load_ecl(state, form);
    start_run(state, form);
  }
  // One save once every field holds its loaded text: it drops the range
  // keys, and leaves a file that already holds the three lines untouched.
  save_settings(state, form);
}

LoadResult load_ecl(AppState& state, Display& display) {
  try {
    const LoadResult result = load_ecl_file(display.text(Field::e_ecl), state.jobs);
    if (result.complete())
      display.set_status(load_status_text(state.jobs, result));
    else
      show_status(display, load_in_part_text(state.jobs, result));
    // A batch of a load cut short must not close an unattended run as done.
    state.run.load_complete = result.complete();
    return result;
  } catch (const conversion_error& error) {
    state.run.load_complete = false;
    // The table holds the items read before this one: say so before the
    // caller shows the error.
    show_status(display, load_error_text(state.jobs, error.what()));
    throw;
  }
}

void start_run(AppState& state, Display& display) { state.encoding.start_run(state.jobs, display); }

}  // namespace kobl
