// A test-only Windows program in the place of mencoder.exe; never installed
// or shipped. Under wine a Linux program started by CreateProcessA cannot be
// waited for, so this one starts Debian's mencoder through run-linux.sh
// (beside it), which writes the encoder's exit code into a status file
// (atomically, by a rename) when it ends. Drive-letter arguments become
// Linux paths; the script ends the encoder when this program goes away (wine
// names no Linux pid of it, so it keeps a heartbeat file fresh instead).

#include <windows.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr DWORD give_up_ms = 600'000;

// wine's own export: the Linux path of a Windows path.
std::string unix_path(const std::string& windows_path) {
  using Convert = char*(__cdecl*)(const wchar_t*);
  const auto convert = reinterpret_cast<Convert>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (convert == nullptr) return windows_path;
  std::wstring wide(windows_path.size() + 1, L'\0');
  const int length = ::MultiByteToWideChar(CP_ACP, 0, windows_path.c_str(), -1, wide.data(),
                                           static_cast<int>(wide.size()));
  wide.resize(length > 0 ? length - 1 : 0);
  char* converted = convert(wide.c_str());
  if (converted == nullptr) return windows_path;
  std::string result(converted);
  ::HeapFree(::GetProcessHeap(), 0, converted);
  return result;
}

bool has_drive(const std::string& argument) {
  return argument.size() > 2 && std::isalpha(static_cast<unsigned char>(argument[0])) &&
         argument[1] == ':' && (argument[2] == '\\' || argument[2] == '/');
}

// Windows quoting rules, which wine follows when it builds the Linux argv.
std::string quoted(const std::string& argument) {
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, '\\');
  return out + "\"";
}

std::string own_folder() {
  char path[MAX_PATH * 2] = {};
  const DWORD length = ::GetModuleFileNameA(nullptr, path, sizeof path);
  const std::string full(path, length);
  return full.substr(0, full.find_last_of('\\') + 1);
}

std::string current_folder() {
  char path[MAX_PATH * 2] = {};
  const DWORD length = ::GetCurrentDirectoryA(sizeof path, path);
  return std::string(path, length);
}

// Rewritten while this program waits: the script ends the encoder once the
// file has gone stale, also when this program was terminated.
void beat(const std::string& heartbeat) { std::ofstream(heartbeat, std::ios::trunc) << "alive\n"; }

std::string command_line(int argc, char** argv, const std::string& status,
                         const std::string& heartbeat) {
  std::vector<std::string> words = {"Z:\\bin\\sh",
                                    unix_path(own_folder() + "run-linux.sh"),
                                    unix_path(heartbeat),
                                    unix_path(status),
                                    unix_path(current_folder()),
                                    "/usr/bin/mencoder"};
  for (int i = 1; i < argc; ++i)
    words.push_back(has_drive(argv[i]) ? unix_path(argv[i]) : std::string(argv[i]));
  std::string line;
  for (const auto& word : words) line += (line.empty() ? "" : " ") + quoted(word);
  return line;
}

bool start(std::string line) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  if (!::CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info))
    return false;
  if (info.hProcess != nullptr) ::CloseHandle(info.hProcess);
  if (info.hThread != nullptr) ::CloseHandle(info.hThread);
  return true;
}

int wait_for_status(const std::string& status_windows, const std::string& heartbeat) {
  for (DWORD waited = 0; waited < give_up_ms; waited += 100) {
    std::ifstream in(status_windows);
    int code = 0;
    if (in >> code) {
      in.close();
      ::DeleteFileA(status_windows.c_str());
      ::DeleteFileA(heartbeat.c_str());
      return code;
    }
    beat(heartbeat);
    ::Sleep(100);
  }
  std::fprintf(stderr, "mencoder stand-in: no status after %lu ms\n", give_up_ms);
  return 124;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string status =
      own_folder() + "status-" + std::to_string(::GetCurrentProcessId()) + ".txt";
  const std::string heartbeat = status + ".alive";
  ::DeleteFileA(status.c_str());
  beat(heartbeat);
  if (!start(command_line(argc, argv, status, heartbeat))) {
    std::fprintf(stderr, "mencoder stand-in: cannot start the script (error %lu)\n",
                 ::GetLastError());
    return 126;
  }
  return wait_for_status(status, heartbeat);
}
