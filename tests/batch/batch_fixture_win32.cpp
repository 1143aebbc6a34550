// kobl-batch.exe started with CreateProcessA in a console of its own (kept
// hidden), as if run in a terminal window of its own: console events typed
// there reach it and the encoders that share that console.

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

#include "batch/batch_fixture.h"
#include "encode/build_command.h"
#include "windows/win_fake_encoder.h"

namespace kobl::test {

namespace {

std::string name_of(const std::string& variable) {
  return variable.substr(0, variable.find('=', 1));  // "=C:=C:\..." names "=C:"
}

// Windows sorts the block by name in upper case, ordinally, not by a
// language's rules.
std::string upper_name(const std::string& variable) {
  std::string name = name_of(variable);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

bool name_less(const std::string& a, const std::string& b) { return upper_name(a) < upper_name(b); }

// Ours with `changes` made (names ignore case), sorted by name as Windows keeps it, each
// variable ended by a NUL and the block by another.
std::string environment_block(const std::map<std::string, std::string>& changes) {
  const auto changed = [&](const std::string& variable) {
    return std::any_of(changes.begin(), changes.end(), [&](const auto& change) {
      return upper_name(change.first) == upper_name(variable);
    });
  };
  std::vector<std::string> variables;
  char* const strings = ::GetEnvironmentStringsA();
  for (const char* variable = strings; *variable != '\0'; variable += std::strlen(variable) + 1)
    if (!changed(variable)) variables.emplace_back(variable);
  ::FreeEnvironmentStringsA(strings);
  for (const auto& [name, value] : changes) variables.push_back(name + "=" + value);
  std::stable_sort(variables.begin(), variables.end(), name_less);
  std::string block;
  for (const auto& variable : variables) block += variable + '\0';
  return block + '\0';
}

HANDLE inheritable_file(const std::string& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE file = ::CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
  return file;
}

// Starts `line` and gives back its process information, or throws.
PROCESS_INFORMATION create(const std::string& module, const std::string& line, DWORD flags,
                           STARTUPINFOA& info, const char* environment, const char* folder) {
  std::vector<char> text(line.begin(), line.end());
  text.push_back('\0');
  PROCESS_INFORMATION process{};
  if (!::CreateProcessA(module.c_str(), text.data(), nullptr, nullptr, TRUE, flags,
                        const_cast<char*>(environment), folder, &info, &process))
    throw std::runtime_error("cannot start " + module + ": error " +
                             std::to_string(::GetLastError()));
  ::CloseHandle(process.hThread);
  return process;
}

// The helper program that types console events
// (tests/windows/console_event_win.cpp); its exit status.
DWORD run_console_helper(const std::string& arguments, DWORD flags) {
  const std::string helper = test_program_folder() + "console_event_win.exe";
  STARTUPINFOA info{};
  info.cb = sizeof info;
  info.dwFlags = STARTF_USESHOWWINDOW;
  info.wShowWindow = SW_HIDE;
  const PROCESS_INFORMATION process =
      create(helper, "console_event_win " + arguments, flags, info, nullptr, nullptr);
  DWORD code = 1;
  if (::WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0 ||
      !::GetExitCodeProcess(process.hProcess, &code))
    code = 1;
  ::CloseHandle(process.hProcess);
  return code;
}

HANDLE handle_of(std::intptr_t process) { return reinterpret_cast<HANDLE>(process); }

// The program writes text in text mode: each line ends in CR LF there.
std::string read_text(const std::string& path) {
  std::string text = read_file(path);
  for (auto at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
    text.erase(at, 1);
  return text;
}

}  // namespace

// Asked once: a console of its own for the helper to try it in.
bool can_send_terminate() {
  static const bool available = run_console_helper("try-break", CREATE_NEW_CONSOLE) == 0;
  return available;
}

BatchProgram::BatchProgram(const std::string& folder, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment,
                           bool console_output)
    : out_path_(folder + "\\..\\stdout.txt"), err_path_(folder + "\\..\\stderr.txt") {
  const std::string module = test_program_folder() + KOBL_BATCH_FROM_TESTS;
  std::string line = quote_argument(module);
  for (const auto& argument : arguments) line += " " + quote_argument(argument);
  STARTUPINFOA info{};
  info.cb = sizeof info;
  info.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  info.wShowWindow = SW_HIDE;
  info.hStdInput = inheritable_file("NUL", GENERIC_READ, OPEN_EXISTING);
  info.hStdOutput = inheritable_file(out_path_, GENERIC_WRITE, CREATE_ALWAYS);
  info.hStdError = inheritable_file(err_path_, GENERIC_WRITE, CREATE_ALWAYS);
  if (console_output) info.dwFlags &= ~STARTF_USESTDHANDLES;  // the files stay empty
  const std::string block = environment_block(environment);
  try {
    const PROCESS_INFORMATION process =
        create(module, line, CREATE_NEW_CONSOLE, info, block.c_str(), folder.c_str());
    pid_ = static_cast<long>(process.dwProcessId);
    process_ = reinterpret_cast<std::intptr_t>(process.hProcess);
  } catch (...) {
    for (const HANDLE file : {info.hStdInput, info.hStdOutput, info.hStdError}) CloseHandle(file);
    throw;
  }
  for (const HANDLE file : {info.hStdInput, info.hStdOutput, info.hStdError}) CloseHandle(file);
}

BatchProgram::~BatchProgram() {
  if (process_ == 0) return;
  ::TerminateProcess(handle_of(process_), killed_exit_code);
  ::WaitForSingleObject(handle_of(process_), 30000);
  ::CloseHandle(handle_of(process_));
}

void BatchProgram::interrupt(Interrupt which, bool /*typed: always, see the header*/) const {
  const std::string event = which == Interrupt::ctrl_c ? " c" : " break";
  if (const DWORD code = run_console_helper(std::to_string(pid_) + event, DETACHED_PROCESS);
      code != 0)
    throw std::runtime_error("the console event did not go out: helper status " +
                             std::to_string(code));
}

void BatchProgram::kill() const { ::TerminateProcess(handle_of(process_), killed_exit_code); }

Finished BatchProgram::wait(int seconds) {
  Finished finished;
  DWORD code = 0;
  const DWORD waited =
      ::WaitForSingleObject(handle_of(process_), static_cast<DWORD>(seconds) * 1000);
  if (waited == WAIT_OBJECT_0 && ::GetExitCodeProcess(handle_of(process_), &code)) {
    ::CloseHandle(handle_of(process_));
    process_ = 0;
    pid_ = -1;
    finished.code = static_cast<int>(code);
  }
  finished.out = read_text(out_path_);
  finished.err = read_text(err_path_);
  return finished;
}

// The helper's record: "mode N", a line end, the screen's lines.
std::string BatchProgram::screen_text() const {
  const std::string path = out_path_ + ".screen";
  if (const DWORD code =
          run_console_helper(std::to_string(pid_) + " read \"" + path + "\"", DETACHED_PROCESS);
      code != 0)
    throw std::runtime_error("the console could not be read: helper status " +
                             std::to_string(code));
  const std::string record = read_file(path);
  return record.substr(record.find('\n') + 1);
}

unsigned long BatchProgram::console_mode() const {
  static_cast<void>(screen_text());
  const std::string record = read_file(out_path_ + ".screen");
  return std::stoul(record.substr(5, record.find('\n') - 5));
}

bool console_reads_escapes() {
  static const bool reads = run_console_helper("try-escapes", CREATE_NEW_CONSOLE) == 0;
  return reads;
}

bool process_alive(long pid) {
  const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return false;
  const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  ::CloseHandle(process);
  return running;
}

}  // namespace kobl::test
