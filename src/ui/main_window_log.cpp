// Show Log: the log of the run going on or last ended, in a window of its own.
#include "ui/log_window.h"
#include "ui/main_window.h"
#include "ui/run_log.h"

namespace qm {

QString MainWindow::currentLog() const {
  return log_ != nullptr ? log_->currentLog() : QString();
}

void MainWindow::showLog() {
  if (logWindow_ == nullptr) {
    logWindow_ = new LogWindow(this);
    logWindow_->setAttribute(Qt::WA_DeleteOnClose);
  }
  logWindow_->showLog(currentLog());
  logWindow_->show();
  logWindow_->raise();
  logWindow_->activateWindow();
}

}  // namespace qm
