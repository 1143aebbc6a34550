// The Windows program's entry point (a GUI program: no console). The C
// runtime splits the ANSI command line by the Windows rules.

#include <string>
#include <vector>

#include "window_win32/program.h"

int main(int argc, char** argv) {
  return kobl::window_win32::run_program(std::vector<std::string>(argv + 1, argv + argc));
}
