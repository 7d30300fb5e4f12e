// The window program: loads the settings and shows the main window.
#include <QApplication>

#include "settings/conversion_settings.h"
#include "ui/artwork.h"
#include "ui/job_runner.h"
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
  qm::ConversionSettings settings;
  qm::LoadSettings(settings);
  qm::DesktopHooks hooks;
  hooks.jobRunner = qm::MakeEngineJobRunner();
  hooks.pspDevice = std::make_shared<qm::SystemPspDevice>();
  qm::MainWindow window(settings, std::move(hooks));
  qm::StopSignalWatch stopSignals(window);
  window.show();
  const int status = QApplication::exec();
  // Ended by a signal: the shell's 128 + its number, as the command line gives.
  return stopSignals.caughtSignal() != 0 ? 128 + stopSignals.caughtSignal() : status;
}
