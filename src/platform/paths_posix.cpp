// Where the settings live on Linux, and how names are written.

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/program.h"

namespace kobl::platform {

namespace {

bool is_folder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// mkdir -p; levels that exist already are fine.
void create_folders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1))
    ::mkdir(path.substr(0, slash).c_str(), 0700);
  ::mkdir(path.c_str(), 0700);
}

}  // namespace

std::string settings_directory() {
  // A relative XDG_CONFIG_HOME is invalid by the XDG rules and is ignored.
  std::string folder =
      without_trailing_slashes(environment_variable("XDG_CONFIG_HOME").value_or(""));
  if (folder.empty() || folder[0] != '/') {
    const std::string home = without_trailing_slashes(environment_variable("HOME").value_or(""));
    if (home.empty()) return {};
    folder = home + "/.config";
  }
  if (!is_folder(folder)) create_folders(folder);
  return is_folder(folder) ? folder : std::string();
}

std::vector<std::string> legacy_settings_paths() { return {}; }

std::string_view path_separator() { return "/"; }

char32_t legacy_character(unsigned char byte) { return byte; }

bool same_path_text(const std::string& a, const std::string& b) { return a == b; }

std::string find_program(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return name;
  const std::string folders = environment_variable("PATH").value_or("");
  for (std::size_t start = 0; start <= folders.size();) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    // An empty entry is the current folder, as the shell reads it.
    const std::string folder = end > start ? folders.substr(start, end - start) : ".";
    std::string candidate = folder;
    candidate.append("/").append(name);
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return {};
}

}  // namespace kobl::platform
