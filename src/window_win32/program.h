#pragma once
// The Windows program: the main window, its start-up and the message loop.

#include <string>
#include <vector>

namespace kobl::window_win32 {

// `args` holds the arguments after the program name. Shows the start-up's
// error box before any window; returns the exit code, always 0.
int run_program(const std::vector<std::string>& args);

}  // namespace kobl::window_win32
