#include "app/settings.h"

#include "platform/platform.h"

namespace kobl {

void load_settings(AppState& state, Form& form) {
  const SettingsValues values = read_settings(settings_source(state.settings_path));
  form.set_text(Field::e_menc, values.e_menc);
  form.set_text(Field::filter, values.filter);
  form.set_text(Field::libav, values.libav);
  state.run.range_first = values.range_first;
  state.run.range_last = values.range_last;
}

void save_settings(const AppState& state, Display& display) {
  const std::string text = "mencpath=" + display.text(Field::e_menc) + "\n" +
                           "lavparam=" + display.text(Field::libav) + "\n" +
                           "mfilter=" + display.text(Field::filter) + "\n";
  // Rewriting the same lines would only wait for the disk, at every start
  // and at every keystroke in the option fields.
  if (platform::read_text_prefix(state.settings_path, text.size() + 1) == text) return;
  // A settings file that cannot be written is not reported; the old file
  // stays whole.
  static_cast<void>(platform::replace_text_file(state.settings_path, text));
}

}  // namespace kobl
