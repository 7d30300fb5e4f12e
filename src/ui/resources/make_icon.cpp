// Writes the program icon as a PNG for installation: make_icon <file.png> [side].
#include <QGuiApplication>
#include <QImage>

#include "ui/artwork.h"

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc < 2) return 2;
  const int side = argc > 2 ? std::atoi(argv[2]) : 128;
  return qm::ProgramIconImage(side).save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
