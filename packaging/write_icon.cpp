// Writes the program's icon, drawn by the window's own artwork code, as a PNG
// file for desktop environments: write_icon <file.png>

#include <QGuiApplication>
#include <QIcon>

#include "window/artwork.h"

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  if (argc != 2) return 2;
  const QPixmap icon = kobl::window::program_icon().pixmap(32, 32);
  return icon.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
