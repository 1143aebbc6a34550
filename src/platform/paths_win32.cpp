// The settings folders on Windows, and how names are compared. Texts are
// bytes in the ANSI code page, so the A functions are used throughout.

#include <shlobj.h>

#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/program.h"
#include "platform/win32.h"

namespace kobl::platform {

namespace {

// A shell folder (CSIDL_APPDATA ...) for when its variable is not set.
std::string shell_folder(int csidl) {
  char path[MAX_PATH] = {};
  if (::SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK) return {};
  return path;
}

// The variable when set and not empty, else the shell's folder.
std::string user_folder(const char* variable, int csidl) {
  std::string folder = environment_variable(variable).value_or("");
  if (folder.empty()) folder = shell_folder(csidl);
  while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  return folder;
}

bool is_folder(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string windows_directory() {
  char path[MAX_PATH + 1] = {};
  const UINT length = ::GetWindowsDirectoryA(path, sizeof path);
  return length > 0 && length < sizeof path ? std::string(path, length) : std::string();
}

}  // namespace

std::string settings_directory() {
  const std::string base = user_folder("APPDATA", CSIDL_APPDATA);
  if (base.empty()) return {};
  const std::string folder = base + "\\KOBL";
  if (!is_folder(folder)) ::CreateDirectoryA(folder.c_str(), nullptr);
  return is_folder(folder) ? folder : std::string();
}

// Earlier versions wrote into the Windows directory; since Vista such a
// write by an ordinary user lands in the VirtualStore copy of that folder,
// which mirrors the path without its drive.
std::vector<std::string> legacy_settings_paths() {
  const std::string windows = windows_directory();
  if (windows.empty()) return {};
  std::vector<std::string> paths;
  const std::string local = user_folder("LOCALAPPDATA", CSIDL_LOCAL_APPDATA);
  const std::size_t drive = windows.size() > 1 && windows[1] == ':' ? 2 : 0;
  if (!local.empty())
    paths.push_back(local + "\\VirtualStore" + windows.substr(drive) + "\\KOBL_Settings.txt");
  paths.push_back(windows + "\\KOBL_Settings.txt");
  return paths;
}

std::string_view path_separator() { return "\\"; }

// The ordinal comparison that ignores case is the file system's own: it
// uses the system's table of upper case letters, not a language's rules.
bool same_path_text(const std::string& a, const std::string& b) {
  if (a == b) return true;
  const std::wstring wide_a = win32::wide_text(a), wide_b = win32::wide_text(b);
  return ::CompareStringOrdinal(wide_a.data(), static_cast<int>(wide_a.size()), wide_b.data(),
                                static_cast<int>(wide_b.size()), TRUE) == CSTR_EQUAL;
}

char32_t legacy_character(unsigned char byte) {
  const char text = static_cast<char>(byte);
  wchar_t character = 0;
  if (::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, &text, 1, &character, 1) != 1)
    return byte;
  return character;
}

std::string find_program(const std::string& name) {
  if (name.empty() || name.find_first_of("\\/:") != std::string::npos) return name;
  char found[MAX_PATH] = {};
  const DWORD length = ::SearchPathA(nullptr, name.c_str(), ".exe", MAX_PATH, found, nullptr);
  if (length == 0 || length >= MAX_PATH) return {};
  return found;
}

}  // namespace kobl::platform
