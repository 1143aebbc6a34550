#pragma once
// Where the program keeps its files, and how names are written and compared
// on this system.

#include <string>
#include <string_view>
#include <vector>

namespace kobl::platform {

// The per-user folder that holds the settings file and the widened-script
// notes: Linux $XDG_CONFIG_HOME or $HOME/.config; Windows %APPDATA%\KOBL.
// Created when missing. Empty when no folder can be named.
std::string settings_directory();

// Earlier places of the settings file that a first start may take over, in
// the order to try (Windows: the VirtualStore copy, then the Windows
// directory); none on Linux. Read only, never written.
std::vector<std::string> legacy_settings_paths();

// The separator between a folder and a name: "/" or "\".
std::string_view path_separator();

// The character that a byte of 0x80 or above stands for in a text that is
// not UTF-8: Latin-1 on Linux (the byte's own code); on Windows the ANSI
// code page, in which names reach the program. A byte that is no character
// by itself there gives its own code.
char32_t legacy_character(unsigned char byte);

// Whether two paths, as written, are the same text to the file system:
// byte for byte on Linux; on Windows without regard to case, as its file
// systems compare names (A.m2v and a.M2V are one file there).
bool same_path_text(const std::string& a, const std::string& b);

// A program's path: `name` itself when it holds a folder, else the first
// program of that name in the folders of PATH, as the shell finds it. Linux:
// a regular file that may be run (a folder or a file without the right to
// run it is passed over); an empty entry of PATH, an empty PATH and no PATH
// stand for the current folder. Windows: SearchPath's order, also with
// ".exe". Empty when none is found.
std::string find_program(const std::string& name);

}  // namespace kobl::platform
