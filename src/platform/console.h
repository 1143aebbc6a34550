#pragma once
// Standard streams on a terminal or console.

namespace kobl::platform {

// Whether a standard stream (1 output, 2 error) is a terminal, and the
// terminal's width in columns (80 when unknown).
bool is_terminal(int stream);
int terminal_columns(int stream);

// Readies a terminal on `stream` for escape sequences (cursor moves,
// erasing, colours). Linux terminals read them always; a Windows console
// only when asked (virtual terminal processing, Windows 10 and later),
// which this does. False only for a console that cannot read them.
bool prepare_escape_sequences(int stream);

// What std::cout (stream 1) or std::cerr (2) carries: bytes in the ANSI code
// page (Linux: the locale's) or UTF-8. On a Windows console the text is
// converted once and written as characters (WriteConsoleW), so that the
// console's own code page cannot garble it; a file or a pipe, and every
// stream on Linux, gets the bytes unchanged. Call again to change it.
enum class TextEncoding { ansi, utf8 };
void write_console_text(int stream, TextEncoding encoding);

}  // namespace kobl::platform
