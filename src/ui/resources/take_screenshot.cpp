// Takes the README's pictures of the window: take_screenshot <out.png> [scene].
// Run under a real display server (e.g. xvfb-run), so that the picture shows the
// window's shape as the desktop draws it.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include "settings/conversion_settings.h"
#include "settings/psp_layout.h"
#include "ui/command_ids.h"
#include "ui/main_window.h"
#include "ui/queue_model.h"
#include "ui/run_dialogs.h"
#include "ui/settings_dialog.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  const QString out = QString::fromLocal8Bit(argv[1]);
  const QString scene = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("main");
  QTemporaryDir temp;
  qputenv("QUILLMARSH_SETTINGS", temp.filePath("settings.ini").toLocal8Bit());
  // "run" converts the files named after the scene for real, into a temporary folder.
  const bool realRun = scene == "run";
  qm::ConversionSettings settings;
  settings.outputFolder = realRun ? temp.filePath("out/").toStdString()
                                  : std::string("/home/user/Videos/My PSP Video/");
  qm::DesktopHooks hooks;
  if (realRun) {
    QDir().mkpath(temp.filePath(QStringLiteral("out/") + qm::PspFolderName(qm::VideoCodec::Mpeg4)));
  }
  qm::MainWindow window(settings, std::move(hooks));
  if (realRun) {
    for (int i = 3; i < argc; ++i) window.addFile(QString::fromLocal8Bit(argv[i]));
  } else {
    for (const char* name : {"Holiday in Lisbon.avi", "birthday-party.mkv", "lecture_03.wmv",
                             "Trailer (HD).mp4", "skate clip", "concert.vob"}) {
      window.addFile(QStringLiteral("/home/user/Videos/") + QString::fromUtf8(name));
    }
    window.queueView()->setCurrentIndex(window.queue().index(2, 0));
    window.queue().update(window.queue().row(0).id,
                          [](qm::QueueRow& r) { r.state = qm::RowState::Completed; });
    window.setStatusText(QObject::tr("6 files queued"));
  }
  window.updateCommandStates();
  window.show();
  // Pictures of the other scenes: a run under way (the status line as the progress report
  // writes it), and the two dialogs over the window.
  std::unique_ptr<QDialog> dialog;
  struct Volumes : qm::PspDevice {
    std::vector<qm::PspVolume> listVolumes() override {
      return {{"/media/user/PSP", "PSP (/media/user/PSP)"}};
    }
    qm::CopyResult copyToPsp(const std::string&, const std::vector<qm::CompletedMovie>&,
                             std::stop_token, const qm::CopyProgressCallback&) override {
      return {};
    }
  } volumes;
  if (realRun) {
    window.runCommand(qm::CmdStartConvert);
  } else if (scene == "progress") {
    window.queue().update(window.queue().row(1).id, [](qm::QueueRow& r) {
      r.state = qm::RowState::Failed;
      r.failure = qm::FailureCode::InputUnreadable;
    });
    window.queue().update(window.queue().row(2).id, [](qm::QueueRow& r) {
      r.state = qm::RowState::Converting;
      r.percent = 18;
    });
    window.setConverting(true);
    window.setStatusText(QStringLiteral("(3/6)  lecture_03.wmv  37%  pass 1/2  2:14 left"));
  } else if (scene == "settings") {
    // With a clip named after the scene, the dialog previews a frame of it.
    const QString clip = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    dialog = std::make_unique<qm::SettingsDialog>(settings, &window, clip);
  } else if (scene == "completion") {
    window.queue().updateAll([](qm::QueueRow& r) { r.state = qm::RowState::Completed; });
    dialog = std::make_unique<qm::CompletionDialog>(&window, &volumes, "/media/user/PSP");
  }
  if (dialog != nullptr) dialog->show();
  int result = 1;
  const bool previewing = scene == "settings" && argc > 3;
  QTimer::singleShot(realRun || previewing ? 3500 : 1500, [&] {
    QScreen* screen = window.screen();
    const QPixmap shot =
        screen->grabWindow(0).copy(window.frameGeometry().adjusted(-12, -12, 12, 12));
    result = shot.save(out) ? 0 : 1;
    QApplication::quit();
  });
  QApplication::exec();
  return result;
}
