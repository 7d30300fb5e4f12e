// The window program: loads the settings and shows the main window with the files it was
// started with, or hands those files to the window that is open already.
#include <QApplication>
#include <QFileInfo>
#include <memory>

#include "settings/conversion_settings.h"
#include "ui/artwork.h"
#include "ui/closing_runs.h"
#include "ui/instance_channel.h"
#include "ui/main_window.h"
#include "ui/stop_signals.h"
#include "ui/system_psp_device.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("quillmarsh"));
  QApplication::setApplicationDisplayName(QStringLiteral("Quillmarsh PSP Video Converter"));
  // The desktop entry's name, which is also the icon's and the AppStream id.
  QApplication::setDesktopFileName(QStringLiteral("io.github.quillmarsh.Converter"));
  QApplication::setWindowIcon(qm::ProgramIcon());

  // The window that gets them may have been started in another folder.
  QStringList paths;
  const QStringList arguments = QApplication::arguments();
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    paths << QFileInfo(arguments[i]).absoluteFilePath();
  }
  const QString channelName = qm::InstanceChannel::defaultName();
  if (qm::InstanceChannel::handOver(channelName, paths)) return 0;

  qm::ConversionSettings settings;
  qm::LoadSettings(settings);
  qm::DesktopHooks hooks;
  hooks.pspDevice = std::make_shared<qm::SystemPspDevice>();
  // The files still converting when the window closes finish their partial movies after
  // it has gone; the program ends once they have.
  auto closingRuns = std::make_shared<qm::ClosingRuns>();
  hooks.closingRuns = closingRuns;
  auto window = std::make_unique<qm::MainWindow>(settings, std::move(hooks));
  // Outlives the window: a second signal while the movies are finished is caught as well.
  qm::StopSignalWatch stopSignals(*window);
  qm::InstanceChannel channel;
  QObject::connect(&channel, &qm::InstanceChannel::pathsReceived, window.get(),
                   [&window](const QStringList& received) {
                     window->addPaths(received);
                     if (window->isMinimized()) window->showNormal();
                     window->raise();
                     window->activateWindow();
                   });
  channel.listen(channelName);
  window->addPaths(paths);
  window->show();
  const int status = QApplication::exec();
  window.reset();
  closingRuns->waitAll();
  // Ended by a signal: the shell's 128 + its number, as the command line gives.
  return stopSignals.caughtSignal() != 0 ? 128 + stopSignals.caughtSignal() : status;
}
