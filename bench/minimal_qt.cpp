// The reference for start-up time and memory: the least a Qt Widgets program
// does, showing one window and quitting as soon as the event loop runs.
// With --text the window holds one line of text, to show what fonts cost.

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.resize(640, 480);
  if (application.arguments().contains("--text")) new QLabel("encoding finished :)", &window);
  window.show();
  QTimer::singleShot(0, &application, &QApplication::quit);
  return application.exec();
}
