// Errors, the environment, the settings folders and folder listings on
// Windows. Texts are
// bytes in the ANSI code page, so the A functions are used throughout.

#include <shlobj.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32.h"

namespace kobl::platform {

namespace win32 {

std::string error_text(DWORD code) {
  char* buffer = nullptr;
  const DWORD flags =
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  const DWORD length =
      ::FormatMessageA(flags, nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text = length > 0 ? std::string(buffer, length) : std::string();
  ::LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text.empty() ? "system error " + std::to_string(code) : text;
}

}  // namespace win32

Status Status::last_error() { return win32::failure(::GetLastError()); }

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

namespace {

std::wstring wide_text(const std::string& text) {
  std::wstring result(text.size(), L'\0');
  const int length = ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                           result.data(), static_cast<int>(result.size()));
  result.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  return result;
}

}  // namespace

// The ordinal comparison that ignores case is the file system's own: it
// uses the system's table of upper case letters, not a language's rules.
bool same_path_text(const std::string& a, const std::string& b) {
  if (a == b) return true;
  const std::wstring wide_a = wide_text(a), wide_b = wide_text(b);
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

// Every entry is compared here, by its bytes: the system's own pattern match
// ignores case and also matches the short 8.3 names.
std::vector<std::string> file_names(const std::string& folder, const std::string& prefix) {
  WIN32_FIND_DATAA entry{};
  const std::string pattern = folder + "\\*";
  const HANDLE listing = ::FindFirstFileExA(pattern.c_str(), FindExInfoBasic, &entry,
                                            FindExSearchNameMatch, nullptr, 0);
  if (listing == INVALID_HANDLE_VALUE) return {};
  std::vector<std::string> names;
  do {
    const std::string name = entry.cFileName;
    if (name.rfind(prefix, 0) == 0 && (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
      names.push_back(name);
  } while (::FindNextFileA(listing, &entry));
  ::FindClose(listing);
  return names;
}

std::optional<std::string> environment_variable(const std::string& name) {
  std::vector<char> value(256);
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD size = static_cast<DWORD>(value.size());
    const DWORD length = ::GetEnvironmentVariableA(name.c_str(), value.data(), size);
    if (length == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    if (length < size) return std::string(value.data(), length);
    value.resize(length);  // too small: `length` is the size needed
  }
}

}  // namespace kobl::platform
