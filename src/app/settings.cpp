#include "app/settings.h"

#include "app/status_texts.h"
#include "platform/platform.h"

namespace kobl {

namespace {

SettingsValues readable_settings(AppState& state, Form& form) {
  try {
    return read_settings(settings_source(state.settings_path));
  } catch (const settings_unreadable& error) {
    state.keep_settings_file = true;
    form.show_message(unreadable_settings_text(error.path(), error.reason()), "warning");
    return default_settings();
  }
}

// A failed write leaves the old file whole. A settings folder removed since
// the start is made again, and the write tried once more.
platform::Status write_settings(const std::string& path, const std::string& text) {
  platform::Status saved = platform::replace_text_file(path, text);
  if (!saved && path == settings_file_path()) saved = platform::replace_text_file(path, text);
  return saved;
}

// Once a run: a user who types in an option field would otherwise see it at
// every keystroke.
void tell_failed_save(AppState& state, Display& display, const std::string& reason) {
  if (state.settings_failure_told) return;
  state.settings_failure_told = true;
  show_status(display, unsaved_settings_text(state.settings_path, reason));
}

}  // namespace

void load_settings(AppState& state, Form& form) {
  const SettingsValues values = readable_settings(state, form);
  form.set_text(Field::e_menc, values.e_menc);
  form.set_text(Field::filter, values.filter);
  form.set_text(Field::libav, values.libav);
  state.run.range_first = values.range_first;
  state.run.range_last = values.range_last;
}

void save_settings(AppState& state, Display& display) {
  if (state.keep_settings_file) return;
  const std::string text = "mencpath=" + display.text(Field::e_menc) + "\n" +
                           "lavparam=" + display.text(Field::libav) + "\n" +
                           "mfilter=" + display.text(Field::filter) + "\n";
  // Rewriting the same lines would only wait for the disk, at every start
  // and at every keystroke in the option fields.
  if (platform::read_text_prefix(state.settings_path, text.size() + 1) == text) return;
  if (state.settings_path.empty()) return;  // no folder: the start-up has said so
  const platform::Status saved = write_settings(state.settings_path, text);
  if (!saved) tell_failed_save(state, display, saved.reason());
}

}  // namespace kobl
