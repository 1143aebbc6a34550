// Types a console event into another process's console, as keys pressed in
// its window do: every process attached to that console receives it.
//   console_event_win PID c|break
//   console_event_win try-break   a Ctrl+Break into its own console, which
//                                 its starter gives it: can this system
//                                 generate one at all?
// Exit status: 0 sent, 2 usage, 3 no such console, 4 the system did not
// generate it.

#include <windows.h>

#include <cstdlib>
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

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "try-break") return generate(CTRL_BREAK_EVENT);
  if (argc != 3) return 2;
  const std::string which = argv[2];
  if (which != "c" && which != "break") return 2;
  ::FreeConsole();
  if (!::AttachConsole(static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10)))) return 3;
  const int status = generate(which == "c" ? CTRL_C_EVENT : CTRL_BREAK_EVENT);
  ::FreeConsole();
  return status;
}
