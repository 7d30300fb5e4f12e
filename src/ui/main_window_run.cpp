// A run as the window shows it: Start and Cancel, the status area while files convert,
// and the end of the run - the failure notice, the completion dialog and what the user
// chose there, or the power-off.
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>

#include "ui/desktop_services.h"
#include "ui/main_window.h"
#include "ui/main_window_common.h"
#include "ui/psp_copy_runner.h"
#include "ui/run_control.h"
#include "ui/status_line.h"

namespace qm {

void MainWindow::startConversion() {
  if (converting_) return;
  if (run_->start()) showRunProgress(0, 0);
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

void MainWindow::showRunProgress(int filePercent, int queuePercent) {
  fileBar_->setValue(std::clamp(filePercent, 0, 100));
  queueBar_->setValue(std::clamp(queuePercent, 0, 100));
  ejectButton_->hide();
  setTitle(QStringLiteral("%1% \u2014 ").arg(std::clamp(queuePercent, 0, 100)) + tr(kWindowTitle));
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
  if (end.summary.stopped) {
    setStatusText(tr("Canceled"));
    endRunProgress(false);
    return;
  }
  setStatusText(end.failed == 0 ? tr("%1 converted").arg(end.converted)
                                : tr("%1 converted, %2 failed").arg(end.converted).arg(end.failed));
  endRunProgress(true);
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
