// The copy of a run's movies onto the PSP, on the copy's own thread, and the Eject button
// that follows it.
#include <QPushButton>

#include "settings/conversion_settings.h"
#include "ui/desktop_services.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/psp_copy_runner.h"

namespace qm {

void MainWindow::setPspVolume(const std::string& volume) {
  settings_.pspDriver = volume;
  SaveSettings(settings_);
}

bool MainWindow::copying() const {
  return copy_ != nullptr && copy_->running();
}

void MainWindow::copyToPsp(const std::string& volume) {
  if (!hooks_.pspDevice || (copy_ != nullptr && copy_->running())) return;
  // Only movies converted to their end go to the stick, in queue order.
  std::vector<CompletedMovie> movies;
  for (int row = 0; row < rowCount(); ++row) {
    const QueueRow& r = queue_->row(row);
    if (r.state == RowState::Completed) movies.push_back({r.outputPath, r.codec});
  }
  copy_ = std::make_unique<PspCopyRunner>(
      [this](const QString& statusText, int /*percent*/) { setStatusText(statusText); },
      [this, volume](const QString& summary, const QStringList& copied) {
        copyEnded(volume, summary, copied);
      });
  setConverting(copy_->start(hooks_.pspDevice, volume, std::move(movies)));
}

void MainWindow::copyEnded(const std::string& volume, const QString& summary,
                           const QStringList& copied) {
  // Each movie now on the stick says so in its row.
  for (const QString& path : copied) {
    const std::string moviePath = path.toStdString();
    queue_->updateAll([&moviePath](QueueRow& r) {
      if (r.outputPath == moviePath) r.copiedToPsp = true;
    });
  }
  setStatusText(summary);
  offerEject(volume);
  setConverting(false);
}

void MainWindow::offerEject(const std::string& mountPath) {
  ejectVolume_ = mountPath;
  ejectButton_->show();
  layoutChildren();
}

void MainWindow::eject() {
  const QString mountPath = QString::fromStdString(ejectVolume_);
  // One eject at a time: the button waits for the disk service's answer.
  ejectButton_->setEnabled(false);
  const auto done = [this, mountPath](const QString& problem) {
    ejectButton_->setEnabled(true);
    if (!problem.isEmpty()) {
      ShowMessage(this, tr("%1 cannot be ejected: %2").arg(mountPath, problem));
      return;
    }
    ejectButton_->hide();
    layoutChildren();
    setStatusText(tr("The stick at %1 can be taken out now.").arg(mountPath));
  };
  if (hooks_.eject) {
    hooks_.eject(mountPath, done);
  } else {
    EjectVolume(mountPath, this, done);
  }
}

}  // namespace qm
