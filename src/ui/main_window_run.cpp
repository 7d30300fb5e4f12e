// A run as the window shows it: Start and Cancel, the status area while files convert,
// and the end of the run - the failure notice, the completion dialog and what the user
// chose there, or the power-off.
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <utility>

#include "ui/desktop_services.h"
#include "ui/main_window.h"
#include "ui/main_window_common.h"
#include "ui/psp_copy_runner.h"
#include "ui/run_control.h"
#include "ui/run_log.h"
#include "ui/status_line.h"

namespace qm {

void MainWindow::startConversion() {
  if (converting_) return;
  int files = 0;
  for (int i = 0; i < rowCount(); ++i) {
    const RowState state = queue_->row(i).state;
    if (state == RowState::Waiting || state == RowState::Canceled) ++files;
  }
  refreshRowSettings();
  // The log is there before the first job writes to it.
  if (files > 0) log_->beginRun(files);
  if (run_->start()) showRunProgress(0, 0);
}

int MainWindow::runPercent() const {
  // The mean over the files of the run that are real work: a file that failed before it
  // got anywhere (it could not be opened) is left out rather than counted as done.
  int sum = 0;
  int files = 0;
  for (FileId id : run_->lastRunRows()) {
    const int index = queue_->indexOf(id);
    if (index < 0) continue;
    const QueueRow& row = queue_->row(index);
    switch (row.state) {
      case RowState::Failed:
        if (row.percent == 0) continue;
        sum += 100;
        break;
      case RowState::Completed:
      case RowState::Canceled:
        sum += 100;
        break;
      case RowState::Converting:
        sum += std::clamp(row.percent, 0, 100);
        break;
      case RowState::Waiting:
        break;
    }
    ++files;
  }
  return files > 0 ? sum / files : 0;
}

void MainWindow::cancelConversion() {
  // One command for both: the run's files, or the copy that followed the run.
  run_->cancel();
  if (copy_ != nullptr) copy_->cancel();
}

void MainWindow::setStatusText(const QString& text) {
  status_->setText(text);
}

void MainWindow::setConverting(bool converting) {
  converting_ = converting;
  updateCommandStates();
}

QStringList MainWindow::failureLines() const {
  return run_->failureLines();
}

void MainWindow::showRunProgress(int filePercent, int /*queuePercent*/) {
  const int percent = runPercent();
  fileBar_->setValue(std::clamp(filePercent, 0, 100));
  queueBar_->setValue(percent);
  ejectButton_->hide();
  setTitle(QStringLiteral("%1% \u2014 ").arg(percent) + tr(kWindowTitle));
}

void MainWindow::endRunProgress(bool finished) {
  if (finished) {
    fileBar_->setValue(100);
    queueBar_->setValue(100);
  }
  setTitle(tr(kWindowTitle));
}

void MainWindow::runEnded(const RunEnd& end) {
  setConverting(false);
  log_->endRun(end.summary);
  // A stop the user was asked about: its partial movies as answered, then the quit.
  settlePartialMovies();
  if (std::exchange(quitAfterStop_, false)) {
    endRunProgress(false);
    saveQueue();
    close();
    return;
  }
  if (end.summary.stopped) {
    setStatusText(tr("Canceled"));
    endRunProgress(false);
    return;
  }
  setStatusText(end.failed == 0 ? tr("%1 converted").arg(end.converted)
                                : tr("%1 converted, %2 failed").arg(end.converted).arg(end.failed));
  endRunProgress(true);
  // The run ended while the user is asked whether to stop it: the answer decides.
  if (askingStop_) {
    deferredEnd_ = std::make_unique<RunEnd>(end);
    return;
  }
  offerNextSteps(end);
}

void MainWindow::offerNextSteps(const RunEnd& end) {
  // No file of the run even opened: the notice says so, there is nothing to go on with.
  if (end.summary.probed == 0) {
    showFailureNotice();
    return;
  }
  if (settings_.shutdown == 1) {
    shutDownComputer();
    return;
  }
  notifyRunEnded(end.converted, end.failed);
  // Files that could not even be opened may need a codec: the notice says where to look.
  if (end.summary.failedUnopened > 0) showFailureNotice();
  CompletionChoice choice;
  if (hooks_.completion) {
    choice = hooks_.completion(this, hooks_.pspDevice.get(), settings_.pspDriver);
  } else {
    CompletionDialog dialog(this, hooks_.pspDevice.get(), settings_.pspDriver, end.converted,
                            end.failed);
    if (dialog.exec() == QDialog::Accepted) choice = dialog.choice();
  }
  if (choice.kind == CompletionChoice::Kind::CopyToPsp) {
    setPspVolume(choice.volume);
    copyToPsp(choice.volume);
  } else if (choice.kind == CompletionChoice::Kind::OpenFolder) {
    openUrl(QUrl::fromLocalFile(QString::fromStdString(settings_.outputFolder)));
  }
}

void MainWindow::showFailureNotice() {
  if (hooks_.failureNotice) {
    hooks_.failureNotice(this);
    return;
  }
  FailureNoticeDialog notice(
      this, [this](const QUrl& url) { openUrl(url); }, failureLines());
  notice.exec();
}

void MainWindow::notifyRunEnded(int converted, int failed) {
  if (isActiveWindow()) return;
  QString text =
      converted == 1 ? tr("1 movie converted") : tr("%1 movies converted").arg(converted);
  if (failed > 0) text += tr(", %1 failed").arg(failed);
  if (hooks_.notify) {
    hooks_.notify(text);
  } else {
    SendDesktopNotification(tr(kWindowTitle), text);
  }
}

void MainWindow::shutDownComputer() {
  if (hooks_.shutdown) {
    hooks_.shutdown();
  } else {
    PowerOffThroughLogind();
  }
}

}  // namespace qm
