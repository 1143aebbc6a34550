#include "support/settings_home.h"

#include <cstdlib>
#include <stdexcept>

#include "platform/platform.h"

namespace kobl::test {

void set_environment(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
  // An empty value removes the variable; the C runtime passes it on to the
  // system's own environment, which children inherit.
  const int result = _putenv_s(name, value ? value->c_str() : "");
#else
  const int result = value ? setenv(name, value->c_str(), 1) : unsetenv(name);
#endif
  if (result != 0) throw std::runtime_error(std::string("cannot set ") + name);
}

namespace {

std::vector<const char*> settings_variables() {
  if (on_windows) return {"APPDATA", "LOCALAPPDATA"};
  return {"XDG_CONFIG_HOME"};
}

}  // namespace

ScopedSettingsHome::ScopedSettingsHome(const std::filesystem::path& base)
    : folder_(on_windows ? (base / "KOBL").string() : base.string()) {
  // So that a test can put a file there first; a test of a folder that
  // cannot be made sees the failure through the program.
  std::error_code ignored;
  std::filesystem::create_directories(folder_, ignored);
  for (const char* name : settings_variables()) {
    saved_.emplace_back(name, platform::environment_variable(name));
    set_environment(name, base.string());
  }
}

ScopedSettingsHome::~ScopedSettingsHome() {
  try {
    for (const auto& [name, value] : saved_) set_environment(name, value);
  } catch (const std::exception&) {
    // The next test sets its own; nothing to report to.
  }
}

std::string ScopedSettingsHome::file(const std::string& name) const {
  return (std::filesystem::path(folder_) / name).string();
}

}  // namespace kobl::test
