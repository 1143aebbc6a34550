#pragma once
// The window's pictures and the program's icon as the files that the
// Windows build's resources hold, drawn by the Qt window's own artwork code,
// so that both windows show the same pixels.

#include <QImage>
#include <string>
#include <vector>

namespace kobl::window {

struct ArtworkFile {
  std::string name;   // as src/window_win32/kobl.rc names it
  std::string bytes;  // the whole file
};

// A 24-bit bottom-up .bmp of the image (alpha dropped).
std::string bitmap_file(const QImage& image);

// A .ico with one 32-bit image with alpha, and its transparency mask.
std::string icon_file(const QImage& image);

// browse.bmp, start.bmp and kobl.ico.
std::vector<ArtworkFile> windows_artwork();

}  // namespace kobl::window
