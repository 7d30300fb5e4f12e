// The copy of converted movies onto the PSP, on the copy's own thread: from the completion
// dialog, or Copy to PSP for the selected or all completed rows. Each row remembers the
// stick its movie went to, so that no movie is copied twice. The Eject button follows.
#include <QPushButton>
#include <QTableView>

#include "settings/conversion_settings.h"
#include "ui/copy_dialog.h"
#include "ui/desktop_services.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/psp_copy_runner.h"

namespace qm {
namespace {

std::vector<FileId> CompletedRows(const QueueModel& queue, const std::vector<int>& rows) {
  std::vector<FileId> ids;
  for (int index : rows) {
    if (index >= 0 && index < queue.size() && queue.row(index).state == RowState::Completed)
      ids.push_back(queue.row(index).id);
  }
  return ids;
}

}  // namespace

void MainWindow::setPspVolume(const std::string& volume) {
  settings_.pspDriver = volume;
  SaveSettings(settings_);
}

bool MainWindow::copying() const {
  return copy_ != nullptr && copy_->running();
}

void MainWindow::copyToPsp(const std::string& volume) {
  std::vector<int> all;
  for (int row = 0; row < rowCount(); ++row) all.push_back(row);
  copyRowsToPsp(volume, CompletedRows(*queue_, all));
}

void MainWindow::copyChosenToPsp() {
  if (converting_ || copying()) return;
  // The selected rows that are converted; with none of them, every converted row.
  std::vector<FileId> ids = CompletedRows(*queue_, selectedRows());
  if (ids.empty()) {
    std::vector<int> all;
    for (int row = 0; row < rowCount(); ++row) all.push_back(row);
    ids = CompletedRows(*queue_, all);
  }
  if (ids.empty()) {
    ShowMessage(this, tr("There is no converted movie to copy yet: convert the files first."));
    return;
  }
  std::string volume;
  if (hooks_.chooseVolume) {
    volume = hooks_.chooseVolume(this, hooks_.pspDevice.get(), settings_.pspDriver);
  } else {
    CopyVolumeDialog dialog(this, hooks_.pspDevice.get(), settings_.pspDriver,
                            static_cast<int>(ids.size()));
    if (dialog.exec() == QDialog::Accepted) volume = dialog.volume();
  }
  if (volume.empty()) return;
  setPspVolume(volume);
  copyRowsToPsp(volume, ids);
}

void MainWindow::copyRowsToPsp(const std::string& volume, const std::vector<FileId>& ids) {
  if (!hooks_.pspDevice || (copy_ != nullptr && copy_->running())) return;
  // In queue order; each with the stick copy its row remembers, so that a movie on the
  // stick already is not copied again.
  std::vector<CompletedMovie> movies;
  for (FileId id : ids) {
    const int index = queue_->indexOf(id);
    if (index < 0) continue;
    const QueueRow& r = queue_->row(index);
    if (r.state != RowState::Completed || r.outputPath.empty()) continue;
    CompletedMovie movie{r.outputPath, r.codec};
    if (r.copiedToPsp) movie.copiedBefore = r.stickCopy;
    movies.push_back(std::move(movie));
  }
  if (movies.empty()) {
    setStatusText(tr("There is no converted movie to copy."));
    return;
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
  const CopyResult& result = copy_->lastResult();
  // Each movie now on the stick says so in its row, with the stick and the file it is.
  for (const MovieCopyReport& report : result.movies) {
    if (report.end != MovieCopyEnd::Copied && report.end != MovieCopyEnd::AlreadyThere) continue;
    queue_->updateAll([&report](QueueRow& r) {
      if (r.outputPath != report.moviePath) return;
      r.copiedToPsp = true;
      r.stickCopy = report.stickCopy;
    });
  }
  if (result.movies.empty()) {
    for (const QString& path : copied) {
      const std::string moviePath = path.toStdString();
      const std::string volumeId = result.volumeId;
      queue_->updateAll([&moviePath, &volumeId](QueueRow& r) {
        if (r.outputPath != moviePath) return;
        r.copiedToPsp = true;
        r.stickCopy = {volumeId, {}};
      });
    }
  }
  setStatusText(summary);
  offerEject(volume);
  setConverting(false);
  // The whole outcome, movie by movie: what went, what was there already, what did not
  // fit and why; a status line cannot hold it.
  QString text = summary;
  const std::string lines = CopyReportText(result);
  if (!lines.empty()) text += QStringLiteral("\n\n") + QString::fromStdString(lines).trimmed();
  if (hooks_.copyReport) {
    hooks_.copyReport(this, text);
  } else {
    ShowMessage(this, text);
  }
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
