// Writes the Windows build's pictures and icon (src/window_win32/art/), drawn
// by the Qt window's artwork code: write_windows_artwork <folder>

#include <QGuiApplication>
#include <fstream>

#include "windows_artwork.h"

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  if (argc != 2) return 2;
  for (const auto& file : kobl::window::windows_artwork()) {
    std::ofstream out(std::string(argv[1]) + "/" + file.name, std::ios::binary);
    out << file.bytes;
    out.close();
    if (!out) return 1;
  }
  return 0;
}
