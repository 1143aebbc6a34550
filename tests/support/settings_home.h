#pragma once
// Portable test helpers for what differs between the two builds: which
// system the tests run on, and where the settings folder is pointed.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kobl::test {

// The Windows build; its POSIX-only cases skip themselves with a reason.
#ifdef _WIN32
inline constexpr bool on_windows = true;
#else
inline constexpr bool on_windows = false;
#endif

// Sets (or, with nullopt, removes) an environment variable of this process.
void set_environment(const char* name, const std::optional<std::string>& value);

// Points the settings folder at `base` for one scope and puts the old
// variables back after: Linux $XDG_CONFIG_HOME; Windows %APPDATA%, and
// %LOCALAPPDATA% so that no earlier version's file elsewhere is taken over.
class ScopedSettingsHome {
 public:
  explicit ScopedSettingsHome(const std::filesystem::path& base);
  ~ScopedSettingsHome();
  ScopedSettingsHome(const ScopedSettingsHome&) = delete;
  ScopedSettingsHome& operator=(const ScopedSettingsHome&) = delete;

  // Where the settings file and the notes go: `base` on Linux, `base`\KOBL
  // on Windows.
  const std::string& folder() const { return folder_; }
  std::string file(const std::string& name) const;

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
  std::string folder_;
};

}  // namespace kobl::test
