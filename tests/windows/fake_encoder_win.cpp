// A Windows program standing in for the encoder. Each call records, in the
// program's own folder, its argument vector as the C runtime parsed it, the
// raw command line, its current folder, its priority class, its start time
// and, for an .avs argument, the script's bytes; then it acts as its plan
// says (see win_fake_encoder.h). Records are written whole and renamed into
// place; the record is the sign that the call has started.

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

// Written beside, then renamed: a reader never sees half a record.
void write_whole(const std::string& path, const std::string& bytes) {
  std::ofstream(path + ".tmp", std::ios::binary) << bytes;
  ::MoveFileExA((path + ".tmp").c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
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

// The wall clock in nanoseconds since 1970, comparable between calls.
std::string wall_clock_ns() {
  constexpr unsigned long long ticks_before_1970 = 116444736000000000ULL;  // 100 ns each
  FILETIME now{};
  ::GetSystemTimePreciseAsFileTime(&now);
  const unsigned long long ticks =
      (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  return std::to_string((ticks - ticks_before_1970) * 100);
}

// One field: its name and length on a line, then its bytes and a line end.
void field(std::ostream& out, const char* name, const std::string& value) {
  out << name << ' ' << value.size() << '\n' << value << '\n';
}

std::string current_folder() {
  char path[MAX_PATH * 2] = {};
  return std::string(path, ::GetCurrentDirectoryA(sizeof path, path));
}

std::string call_path(const std::string& folder, int number, const char* ending) {
  return folder + "call-" + std::to_string(number) + ending;
}

void record(const std::string& folder, int number, int argc, char** argv,
            const std::string& started) {
  std::ostringstream out;
  field(out, "command_line", ::GetCommandLineA());
  for (int i = 0; i < argc; ++i) field(out, "arg", argv[i]);
  field(out, "cwd", current_folder());
  field(out, "pid", std::to_string(::GetCurrentProcessId()));
  field(out, "priority", std::to_string(::GetPriorityClass(::GetCurrentProcess())));
  field(out, "started_ns", started);
  std::string script;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.find(".avs") != std::string::npos && read_whole(argument, script))
      field(out, "avs", script);
  }
  write_whole(call_path(folder, number, ".txt"), out.str());
}

// The argument after `option`, or "".
std::string argument_after(const char* option, int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == option) return argv[i + 1];
  return {};
}

// Its own plan, else the plan for its output file's name, else the common one.
std::string plan_for(const std::string& folder, int number, const std::string& output) {
  std::string plan;
  const std::string name = output.substr(output.find_last_of("\\/") + 1);
  if (read_whole(folder + "plan-" + std::to_string(number) + ".txt", plan) ||
      (!name.empty() && read_whole(folder + "plan-for-" + name + ".txt", plan)) ||
      read_whole(folder + "plan.txt", plan))
    return plan;
  return "output";
}

// A frame count of at most 100000, else 0: no output file of gigabytes.
long frame_count(const std::string& text) {
  const bool number =
      !text.empty() && text.size() < 7 && text.find_first_not_of("0123456789") == std::string::npos;
  return number && std::stol(text) <= 100000 ? std::stol(text) : 0;
}

struct Plan {
  std::string word = "output";
  std::string ending;  // "exit", "crash" or ""
  unsigned long code = 0;
  int status_lines = 0;
  double pace = 0;
  long pictures = -1;  // -1: as many as -frames asks for
  bool ignore_stops = false;
  bool passlog = false;
};

// Console events other than a close are ignored: Ctrl+C and Ctrl+Break.
BOOL WINAPI ignore_console_event(DWORD event) { return event <= CTRL_BREAK_EVENT; }

// "print"'s text: "_" a blank, "\xHH" the byte HH.
std::string printed_bytes(const std::string& word) {
  std::string bytes;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (word.compare(i, 2, "\\x") == 0 && i + 4 <= word.size()) {
      bytes += static_cast<char>(std::stoi(word.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      bytes += word[i] == '_' ? ' ' : word[i];
    }
  }
  return bytes + "\n";
}

// "say" and "print" print at once ("_" stands for a blank); the rest is kept.
Plan parse_plan(const std::string& text, const std::string& passlog_file) {
  Plan plan;
  std::istringstream in(text);
  in >> plan.word;
  for (std::string word; in >> word;) {
    if (word == "exit") in >> std::setbase(0) >> plan.code >> std::setbase(10);  // 0x... is hex
    if (word == "exit" || word == "crash") plan.ending = word;
    if (word == "status") in >> plan.status_lines >> plan.pace;
    if (word == "pictures") in >> plan.pictures;
    if (word == "ignore-term") plan.ignore_stops = true;
    if (word == "passlog") plan.passlog = !passlog_file.empty();
    if (word == "say" && in >> word) {
      for (char& c : word) c = c == '_' ? ' ' : c;
      std::printf("%s\n", word.c_str());
    }
    if (word == "print" && in >> word) {
      const std::string bytes = printed_bytes(word);
      std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    }
  }
  std::fflush(stdout);
  return plan;
}

void append_line(const std::string& path, const std::string& line) {
  std::ofstream(path, std::ios::binary | std::ios::app) << line << "\r\n";
}

// "video", then one picture start code per frame that -frames asks for
// (half of them for "short"), as the output check counts them.
void write_output(const std::string& word, const std::string& path, long frames) {
  if (word == "missing" || path.empty()) return;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (word == "empty") return;
  out << "video";
  const long count = word == "short" ? frames / 2 : frames;
  for (long i = 0; i < count; ++i) out.write("\0\0\1\0", 4);
}

// An MPEG-2 elementary stream as far as a picture count goes: a sequence
// header, then one picture start code per picture.
void write_stream(const std::string& path, long pictures) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write("\0\0\1\xb3", 4);
  for (long i = 0; i < pictures; ++i) out.write("\0\0\1\0\x10\x20", 6);
}

// The encoder's status lines, each ended by a lone CR.
void print_status_lines(int count, double pace) {
  for (int i = 1; i <= count; ++i) {
    std::printf("Pos: %5.1fs %6df (%2d%%) %5.2ffps Trem:   0min   0mb  A-V:0.000 [0:0]\r",
                static_cast<double>(i / 25), i, i * 100 / count, 25.0);
    std::fflush(stdout);
    ::Sleep(static_cast<DWORD>(pace * 1000));
  }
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
  const std::string started = wall_clock_ns();
  const std::string folder = own_folder();
  const int number = claim_call_number(folder);
  const std::string output = argument_after("-o", argc, argv);
  const long frames = frame_count(argument_after("-frames", argc, argv));
  const std::string passlog_file = argument_after("-passlogfile", argc, argv);
  const Plan plan = parse_plan(plan_for(folder, number, output), passlog_file);
  if (plan.word == "talk") {
    std::fputs("to standard output\n", stdout);
    std::fflush(stdout);
    std::fputs("to standard error\n", stderr);
  }
  if (plan.passlog) append_line(passlog_file, "pass of call " + std::to_string(number));
  if (plan.word == "stubborn" || plan.ignore_stops)
    ::SetConsoleCtrlHandler(ignore_console_event, TRUE);
  if (plan.word == "partial" && !output.empty()) std::ofstream(output, std::ios::binary) << "part";
  if (plan.word == "stream" && !output.empty())
    write_stream(output, plan.pictures >= 0 ? plan.pictures : frames);
  record(folder, number, argc, argv, started);
  print_status_lines(plan.status_lines, plan.pace);
  const std::string& word = plan.word;
  if (word == "block" || word == "partial" || word == "stubborn") wait_for_release(folder);
  if (word != "stream") write_output(word, output, frames);
  write_whole(call_path(folder, number, ".end"), wall_clock_ns());
  if (plan.ending == "crash") crash();
  ::ExitProcess(plan.ending == "exit" ? static_cast<UINT>(plan.code) : 0);
}
