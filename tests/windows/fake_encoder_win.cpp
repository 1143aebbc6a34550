// A Windows program standing in for the encoder. Each call records, in the
// program's own folder, its argument vector as the C runtime parsed it, the
// raw command line, its current folder, its priority class and, for an .avs
// argument, the script's bytes; then it acts as its plan says (see
// win_fake_encoder.h). Records are written whole and renamed into place.

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <sstream>
#include <string>

namespace {

std::string own_folder() {
  char path[MAX_PATH * 2] = {};
  const DWORD length = ::GetModuleFileNameA(nullptr, path, sizeof path);
  const std::string full(path, length);
  return full.substr(0, full.find_last_of('\\') + 1);
}

bool read_whole(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Numbers the calls: the first free call-N.claim, taken atomically.
int claim_call_number(const std::string& folder) {
  for (int number = 1;; ++number) {
    const std::string claim = folder + "call-" + std::to_string(number) + ".claim";
    const HANDLE file = ::CreateFileA(claim.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      ::CloseHandle(file);
      return number;
    }
  }
}

// One field: its name and length on a line, then its bytes and a line end.
void field(std::ostream& out, const char* name, const std::string& value) {
  out << name << ' ' << value.size() << '\n' << value << '\n';
}

std::string current_folder() {
  char path[MAX_PATH * 2] = {};
  return std::string(path, ::GetCurrentDirectoryA(sizeof path, path));
}

void record(const std::string& folder, int number, int argc, char** argv) {
  std::ostringstream out;
  field(out, "command_line", ::GetCommandLineA());
  for (int i = 0; i < argc; ++i) field(out, "arg", argv[i]);
  field(out, "cwd", current_folder());
  field(out, "pid", std::to_string(::GetCurrentProcessId()));
  field(out, "priority", std::to_string(::GetPriorityClass(::GetCurrentProcess())));
  std::string script;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.find(".avs") != std::string::npos && read_whole(argument, script))
      field(out, "avs", script);
  }
  const std::string path = folder + "call-" + std::to_string(number);
  std::ofstream(path + ".tmp", std::ios::binary) << out.str();
  ::MoveFileExA((path + ".tmp").c_str(), (path + ".txt").c_str(), MOVEFILE_REPLACE_EXISTING);
}

std::string plan_for(const std::string& folder, int number) {
  std::string plan;
  if (read_whole(folder + "plan-" + std::to_string(number) + ".txt", plan) ||
      read_whole(folder + "plan.txt", plan))
    return plan;
  return "output";
}

// The argument after `option`, or "".
std::string argument_after(const char* option, int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == option) return argv[i + 1];
  return {};
}

// "video", then one picture start code per frame that -frames asks for
// (half of them for "short"), as the output check counts them.
void write_output(const std::string& word, const std::string& path, const std::string& frames) {
  if (word == "missing" || path.empty()) return;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (word == "empty") return;
  out << "video";
  const bool number = !frames.empty() && frames.size() < 7 &&
                      frames.find_first_not_of("0123456789") == std::string::npos;
  long count = number && std::stol(frames) <= 100000 ? std::stol(frames) : 0;
  if (word == "short") count /= 2;
  for (long i = 0; i < count; ++i) out.write("\0\0\1\0", 4);
}

// Until release() or until the folder is gone.
void wait_for_release(const std::string& folder) {
  while (::GetFileAttributesA((folder + "release").c_str()) == INVALID_FILE_ATTRIBUTES &&
         ::GetFileAttributesA(folder.c_str()) != INVALID_FILE_ATTRIBUTES)
    ::Sleep(5);
}

// A real access violation, through a pointer the compiler cannot see.
[[noreturn]] void crash() {
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
  ::ExitProcess(1);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = own_folder();
  const int number = claim_call_number(folder);
  record(folder, number, argc, argv);
  std::istringstream plan(plan_for(folder, number));
  std::string word, end;
  unsigned long code = 0;
  plan >> word >> end >> std::setbase(0) >> code;  // 0x... is hexadecimal
  if (word == "talk") {
    std::fputs("to standard output\n", stdout);
    std::fflush(stdout);
    std::fputs("to standard error\n", stderr);
  }
  const std::string output = argument_after("-o", argc, argv);
  if (word == "partial" && !output.empty()) std::ofstream(output, std::ios::binary) << "part";
  if (word == "stubborn") ::SetConsoleCtrlHandler(nullptr, TRUE);  // ignores Ctrl+Break
  if (word == "block" || word == "partial" || word == "stubborn") wait_for_release(folder);
  write_output(word, output, argument_after("-frames", argc, argv));
  if (end == "crash") crash();
  ::ExitProcess(end == "exit" ? static_cast<UINT>(code) : 0);
}
