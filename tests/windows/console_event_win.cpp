// Types a console event into another process's console, as keys pressed in
// its window do: every process attached to that console receives it; or
// reads what that console shows.
//   console_event_win PID c|break
//   console_event_win try-break   a Ctrl+Break into its own console, which
//                                 its starter gives it: can this system
//                                 generate one at all?
//   console_event_win PID read FILE   "mode N" (the console's output mode),
//                                     then its characters, one line of the
//                                     screen buffer a line, to FILE
//   console_event_win try-escapes     does its own console, asked for
//                                     virtual terminal processing, read an
//                                     escape sequence instead of showing it?
// Exit status: 0 done, 2 usage, 3 no such console, 4 the system did not
// generate it or the screen could not be read.

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// This helper, attached to that console too, lets the event pass by.
BOOL WINAPI let_pass(DWORD) { return TRUE; }

// Group 0: all processes on the console, as typed keys reach them.
int generate(DWORD event) {
  ::SetConsoleCtrlHandler(let_pass, TRUE);
  const bool sent = ::GenerateConsoleCtrlEvent(event, 0) != 0;
  // Our own handler runs on a thread of its own: let it have its turn
  // before the console goes.
  ::Sleep(200);
  return sent ? 0 : 4;
}

// Every cell's character, the lines' trailing blanks cut.
int read_screen(const char* path) {
  const HANDLE screen =
      ::CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (screen == INVALID_HANDLE_VALUE || !::GetConsoleScreenBufferInfo(screen, &info)) return 4;
  std::ofstream out(path, std::ios::binary);
  DWORD mode = 0;
  out << "mode " << (::GetConsoleMode(screen, &mode) ? mode : 0) << '\n';
  for (SHORT row = 0; row < info.dwSize.Y; ++row) {
    std::string line(static_cast<std::size_t>(info.dwSize.X), ' ');
    DWORD got = 0;
    if (!::ReadConsoleOutputCharacterA(screen, line.data(), info.dwSize.X, {0, row}, &got))
      return 4;
    line.resize(line.find_last_not_of(' ') + 1);
    out << line << '\n';
  }
  return out.flush() ? 0 : 4;
}

HANDLE console_screen() {
  return ::CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

// "ab", a cursor move back, "c": a console that reads it shows "ac".
int try_escapes() {
  const HANDLE screen = console_screen();
  DWORD mode = 0, written = 0, got = 0;
  if (!::GetConsoleMode(screen, &mode) ||
      !::SetConsoleMode(screen, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) ||
      !::SetConsoleCursorPosition(screen, {0, 0}) ||
      !::WriteConsoleA(screen, "ab\x1b[1Dc", 7, &written, nullptr))
    return 4;
  char shown[8] = {};
  if (!::ReadConsoleOutputCharacterA(screen, shown, 7, {0, 0}, &got)) return 4;
  return std::string(shown, 2) == "ac" ? 0 : 4;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "try-break") return generate(CTRL_BREAK_EVENT);
  if (argc == 2 && std::string(argv[1]) == "try-escapes") return try_escapes();
  if (argc == 4 && std::string(argv[2]) == "read") {
    ::FreeConsole();
    if (!::AttachConsole(static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10)))) return 3;
    return read_screen(argv[3]);
  }
  if (argc != 3) return 2;
  const std::string which = argv[2];
  if (which != "c" && which != "break") return 2;
  ::FreeConsole();
  if (!::AttachConsole(static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10)))) return 3;
  const int status = generate(which == "c" ? CTRL_C_EVENT : CTRL_BREAK_EVENT);
  ::FreeConsole();
  return status;
}
