#include "app/settings.h"

#include "platform/platform.h"

namespace kobl {

namespace {

constexpr std::size_t settings_read_limit = 1999;

// The settings text as the reader sees it: at most 1999 characters, ended
// early by a byte 255.
std::string read_settings_text(const std::string& path) {
  std::string text = platform::read_text_prefix(path, settings_read_limit).value_or("");
  if (const auto stop = text.find('\xFF'); stop != std::string::npos) text.resize(stop);
  if (text.size() > settings_read_limit) text.resize(settings_read_limit);
  return text;
}

}  // namespace

SettingsValues read_settings(const std::string& path) {
  const std::string text = read_settings_text(path);
  SettingsValues values{key_text("mencpath=", text), key_text("lavparam=", text),
                        key_text("mfilter=", text), key_int("first=", text),
                        key_int("last=", text)};
  if (values.e_menc.empty()) values.e_menc = default_menc_text;
  if (values.libav.empty()) values.libav = default_libav_text;
  if (values.range_last == -1) values.range_last = 9999;
  return values;
}

void load_settings(AppState& state, Form& form) {
  const SettingsValues values = read_settings(state.settings_path);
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
