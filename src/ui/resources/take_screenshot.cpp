// Takes the README's pictures of the window: take_screenshot <out.png> [scene].
// Run under a real display server (e.g. xvfb-run), so that the picture shows the
// window's shape as the desktop draws it.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include "settings/conversion_settings.h"
#include "ui/main_window.h"
#include "ui/queue_list.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  const QString out = QString::fromLocal8Bit(argv[1]);
  QTemporaryDir temp;
  qputenv("QUILLMARSH_SETTINGS", temp.filePath("settings.ini").toLocal8Bit());
  qm::ConversionSettings settings;
  settings.outputFolder = "/home/user/Videos/My PSP Video/";
  qm::MainWindow window(settings);
  for (const char* name : {"Holiday in Lisbon.avi", "birthday-party.mkv", "lecture_03.wmv",
                           "Trailer (HD).mp4", "skate clip", "concert.vob"}) {
    window.AddFile(QStringLiteral("/home/user/Videos/") + QString::fromUtf8(name));
  }
  window.queueList()->setCurrentItem(window.queueList()->topLevelItem(2));
  window.SetRowStatus(0, QObject::tr("Completed"));
  window.SetStatusText(QObject::tr("6 files queued"));
  window.UpdateCommandStates();
  window.show();
  int result = 1;
  QTimer::singleShot(800, [&] {
    QScreen* screen = window.screen();
    const QPixmap shot =
        screen->grabWindow(0).copy(window.frameGeometry().adjusted(-12, -12, 12, 12));
    result = shot.save(out) ? 0 : 1;
    QApplication::quit();
  });
  QApplication::exec();
  return result;
}
