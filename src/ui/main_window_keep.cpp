// The queue kept across restarts, and a run stopped or the program quit with a question
// first: what the user queued and converted is never lost by a keypress.
#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <memory>

#include "settings/psp_layout.h"
#include "ui/main_window.h"
#include "ui/queue_store.h"
#include "ui/run_control.h"
#include "ui/run_log.h"

namespace qm {
namespace {

// A queue file larger than this is not a queue this program wrote.
constexpr qint64 kMaxQueueFileBytes = qint64{16} << 20;

}  // namespace

void MainWindow::restoreQueue() {
  if (hooks_.queueFile.isEmpty()) return;
  QFile file(hooks_.queueFile);
  if (!file.exists()) return;
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxQueueFileBytes ||
      !QueueFromJson(file.read(kMaxQueueFileBytes), *queue_)) {
    setStatusText(tr("The saved queue could not be read; the queue starts empty."));
    return;
  }
  savedQueue_ = QueueToJson(*queue_);
}

void MainWindow::watchQueue() {
  saveTimer_ = new QTimer(this);
  saveTimer_->setSingleShot(true);
  saveTimer_->setInterval(0);
  connect(saveTimer_, &QTimer::timeout, this, [this] {
    saveQueue();
    refreshRowSettings();
  });
  QueueModel* model = queue_.get();
  connect(model, &QAbstractItemModel::dataChanged, this, &MainWindow::queueChanged);
  connect(model, &QAbstractItemModel::rowsInserted, this, &MainWindow::queueChanged);
  connect(model, &QAbstractItemModel::rowsRemoved, this, &MainWindow::queueChanged);
  connect(model, &QAbstractItemModel::rowsMoved, this, &MainWindow::queueChanged);
  connect(model, &QAbstractItemModel::modelReset, this, &MainWindow::queueChanged);
  connect(model, &QAbstractItemModel::layoutChanged, this, &MainWindow::queueChanged);
}

void MainWindow::queueChanged() {
  // Changes in a row come in bursts (a run's reports, a folder dropped): one write each.
  if (saveTimer_ != nullptr) saveTimer_->start();
}

void MainWindow::saveQueue() {
  if (hooks_.queueFile.isEmpty()) return;
  const QByteArray bytes = QueueToJson(*queue_);
  // A percentage is not kept: most reports change nothing of the file.
  if (bytes == savedQueue_) return;
  if (WriteFileAtomically(hooks_.queueFile, bytes)) savedQueue_ = bytes;
}

void MainWindow::quit() {
  if (!run_->running()) {
    close();
    return;
  }
  answerStop(askStop(true), true);
}

StopAnswer MainWindow::askStop(bool quitting) {
  askingStop_ = true;
  const StopAnswer answer =
      hooks_.askStop ? hooks_.askStop(this, quitting) : AskStop(this, quitting);
  askingStop_ = false;
  return answer;
}

void MainWindow::answerStop(const StopAnswer& answer, bool quitting) {
  // The run may have ended while the question was open: its end-of-run dialogs waited.
  std::unique_ptr<RunEnd> ended = std::move(deferredEnd_);
  if (answer.stop) {
    stopRun(answer, quitting);
  } else if (ended != nullptr) {
    offerNextSteps(*ended);
  }
}

void MainWindow::askAndCancel() {
  if (!run_->running()) {
    cancelConversion();
    return;
  }
  answerStop(askStop(false), false);
}

void MainWindow::stopRun(const StopAnswer& answer, bool quitting) {
  if (!run_->running()) {
    if (quitting) close();
    return;
  }
  stoppedRows_.clear();
  for (int i = 0; i < rowCount(); ++i) {
    if (queue_->row(i).state == RowState::Converting) stoppedRows_.push_back(queue_->row(i).id);
  }
  keepPartial_ = answer.keepPartial;
  quitAfterStop_ = quitAfterStop_ || quitting;
  setStatusText(tr("Stopping..."));
  // The running files stop within moments and finish their partial movies; the window
  // goes on once the run has ended (runEnded).
  run_->cancel();
}

void MainWindow::settlePartialMovies() {
  for (FileId id : stoppedRows_) {
    const int index = queue_->indexOf(id);
    if (index < 0) continue;
    const QueueRow& row = queue_->row(index);
    if (row.state != RowState::Canceled || row.outputPath.empty()) continue;
    const QString movie = QString::fromStdString(row.outputPath);
    const QString thumbnail = QString::fromStdString(ThumbnailPathOf(row.outputPath));
    if (!QFileInfo::exists(movie)) continue;
    if (keepPartial_) {
      // Named so that nobody takes it for a whole movie; its thumbnail goes with it.
      const QString partial = PartialMoviePath(movie);
      if (!QFile::rename(movie, partial)) continue;
      if (QFileInfo::exists(thumbnail))
        QFile::rename(thumbnail, QString::fromStdString(ThumbnailPathOf(partial.toStdString())));
      queue_->update(id, [&partial](QueueRow& r) {
        r.outputPath = partial.toStdString();
        r.outputName = QFileInfo(partial).fileName();
      });
    } else {
      QFile::remove(movie);
      QFile::remove(thumbnail);
      queue_->update(id, [](QueueRow& r) {
        r.outputPath.clear();
        r.state = RowState::Waiting;
      });
    }
  }
  stoppedRows_.clear();
}

}  // namespace qm
