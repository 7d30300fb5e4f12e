#include "ui/run_control.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <set>

#include "engine/job_derivation.h"
#include "engine/output_names.h"
#include "ui/job_runner.h"
#include "ui/main_window.h"
#include "ui/power_off.h"
#include "ui/queue_list.h"
#include "ui/run_dialogs.h"

namespace qm {
namespace {

// The time of the last status-line update, shared by every job of the process (0 = never).
std::atomic<int64_t> lastStatusMs{0};

int64_t NowMs() {
  using namespace std::chrono;
  // +1 keeps a real time apart from "never" even right at the clock's epoch.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() + 1;
}

QString TimeLeftText(std::chrono::steady_clock::duration elapsed, int percent, int passesLeft) {
  if (percent <= 0 || percent >= 100) return {};
  const double elapsedSeconds = std::chrono::duration<double>(elapsed).count();
  if (elapsedSeconds < 2.0) return {};
  double left = elapsedSeconds * (100 - percent) / percent;
  // Passes still to come after this one take about as long as this one.
  if (passesLeft > 1) left += (passesLeft - 1) * elapsedSeconds * 100 / percent;
  const int seconds = static_cast<int>(left + 0.5);
  return QStringLiteral("%1:%2 left").arg(seconds / 60).arg(seconds % 60, 2, 10, QChar(u'0'));
}

QString FreeName(const QString& name, const std::set<std::string>& taken) {
  return QString::fromStdString(FreeMovieName(name.toStdString(), taken));
}

// The reason as the Status column shows it: its first sentence, cut to fit a column.
QString ShortReason(const std::string& reason) {
  QString text = QString::fromStdString(reason).simplified();
  // The row names the file already: '"/videos/x.avi" cannot be read' shows as "cannot be read".
  if (text.startsWith(u'"')) {
    const qsizetype close = text.indexOf(u'"', 1);
    if (close > 0) text = text.mid(close + 1).trimmed();
  }
  // The first sentence, without the library's own words in brackets.
  for (const QString& end : {QStringLiteral(". "), QStringLiteral(" (")}) {
    const qsizetype stop = text.indexOf(end);
    if (stop > 0) text = text.left(stop);
  }
  if (text.endsWith(u'.')) text.chop(1);
  constexpr qsizetype kLongest = 40;
  if (text.size() > kLongest) text = text.left(kLongest - 1).trimmed() + QChar(0x2026);
  return text;
}

QString FailedStatus(const std::string& reason) {
  const QString shortReason = ShortReason(reason);
  return shortReason.isEmpty() ? QObject::tr("Failed") : QObject::tr("Failed: ") + shortReason;
}

}  // namespace

RunControl::RunControl(MainWindow& window, DesktopHooks& hooks) : window_(window), hooks_(hooks) {
  connect(
      this, &RunControl::statusTextReady, this,
      [this](const QString& text) { window_.SetStatusText(text); }, Qt::QueuedConnection);
  connect(this, &RunControl::percentReady, this, &RunControl::ShowFilePercent,
          Qt::QueuedConnection);
  // Files dropped during a run join it; the progress text counts them at once.
  const auto recount = [this] {
    std::lock_guard<std::mutex> lock(progressMutex_);
    progress_.rowCount = window_.RowCount();
  };
  connect(window_.queueList()->model(), &QAbstractItemModel::rowsInserted, this, recount);
  connect(window_.queueList()->model(), &QAbstractItemModel::rowsRemoved, this, recount);
}

RunControl::~RunControl() {
  CancelAndWait();
}

void RunControl::GiveOutputNamesOfThisRun() {
  // Rows whose names would collide (clip.avi and clip.mkv) get clip-2.mp4, clip-3.mp4...
  // so that no movie of the run overwrites another.
  // Completed rows keep the names their movies have; the others avoid them.
  std::set<std::string> taken;
  for (int row = 0; row < window_.RowCount(); ++row) {
    if (window_.Entry(row)->state == RowState::kCompleted)
      taken.insert(LowerCaseName(window_.RowText(row, kColumnOutput).toStdString()));
  }
  for (int row = 0; row < window_.RowCount(); ++row) {
    if (window_.Entry(row)->state == RowState::kCompleted) continue;
    const QString name = FreeName(OutputNameFor(window_.RowText(row, kColumnInput)), taken);
    taken.insert(LowerCaseName(name.toStdString()));
    window_.SetRowText(row, kColumnOutput, name);
  }
}

void RunControl::StartConversion() {
  if (busy()) return;
  currentRow_ = 0;
  window_.SetConverting(false);
  failedCount_ = 0;
  failedRows_ = 0;
  convertedCount_ = 0;
  doneInRun_ = 0;
  if (window_.RowCount() == 0) return;
  bool anyToConvert = false;
  for (int row = 0; row < window_.RowCount(); ++row) {
    if (window_.Entry(row)->state == RowState::kCompleted) continue;
    anyToConvert = true;
    ResetRow(row);
  }
  if (!anyToConvert) {
    window_.SetStatusText(
        tr("Every file in the queue is converted already. Choose Convert Again to convert "
           "a file once more."));
    return;
  }
  window_.ShowRunProgress(0, 0);
  GiveOutputNamesOfThisRun();
  while (NextRowToStart()) {
    if (StartRow()) {
      window_.SetConverting(true);
      return;
    }
  }
  EndRun(false);
  ShowFailureNotice();
}

void RunControl::ConvertAgain(const std::vector<int>& rows) {
  if (busy()) return;
  for (int row : rows) {
    if (window_.Entry(row) != nullptr) ResetRow(row);
  }
}

void RunControl::ResetRow(int row) {
  QueueEntry* entry = window_.Entry(row);
  entry->state = RowState::kWaiting;
  entry->failureReason.clear();
  window_.SetRowStatus(row, QString());
  window_.SetRowToolTip(row, QString());
}

bool RunControl::NextRowToStart() {
  while (currentRow_ < window_.RowCount() &&
         window_.Entry(currentRow_)->state == RowState::kCompleted) {
    ++currentRow_;
  }
  return currentRow_ < window_.RowCount();
}

void RunControl::ShowFailureNotice() {
  if (failedCount_ <= 0) return;
  if (hooks_.failureNotice) {
    hooks_.failureNotice(&window_);
  } else {
    FailureNoticeDialog notice(
        &window_, [this](const QUrl& url) { window_.OpenUrl(url); }, FailureLines());
    notice.exec();
  }
}

QStringList RunControl::FailureLines() const {
  QStringList lines;
  for (int row = 0; row < window_.RowCount(); ++row) {
    const QueueEntry* entry = window_.Entry(row);
    if (entry->state != RowState::kFailed) continue;
    const QString reason = QString::fromStdString(entry->failureReason);
    lines << (reason.isEmpty()
                  ? window_.RowText(row, kColumnInput)
                  : window_.RowText(row, kColumnInput) + QStringLiteral(": ") + reason);
  }
  return lines;
}

void RunControl::MarkFailed(int row, const std::string& reason) {
  QueueEntry* entry = window_.Entry(row);
  entry->state = RowState::kFailed;
  entry->failureReason = reason;
  window_.SetRowStatus(row, FailedStatus(reason));
  window_.SetRowToolTip(row, QString::fromStdString(reason));
  ++failedRows_;
  ++doneInRun_;
}

void RunControl::ShowFilePercent(int percent) {
  if (job_ == nullptr || percent < 0 || percent > 100) return;
  int left = 0;
  for (int row = currentRow_; row < window_.RowCount(); ++row) {
    if (window_.Entry(row)->state != RowState::kCompleted) ++left;
  }
  const int total = doneInRun_ + left;
  const int queuePercent = total > 0 ? (doneInRun_ * 100 + percent) / total : 100;
  window_.SetRowStatus(currentRow_, QStringLiteral("%1%").arg(percent));
  window_.ShowRunProgress(percent, queuePercent);
}

void RunControl::EndRun(bool stopped) {
  QString text;
  if (stopped) {
    text = tr("Stopped");
  } else if (failedRows_ == 0) {
    text = tr("%1 converted").arg(convertedCount_);
  } else {
    text = tr("%1 converted, %2 failed").arg(convertedCount_).arg(failedRows_);
  }
  window_.SetStatusText(text);
  window_.EndRunProgress(!stopped);
}

bool RunControl::StartRow() {
  const int row = currentRow_;
  const int count = window_.RowCount();
  // A row dropped in after the start was not named with the others: it must not take the
  // name of an earlier row of the run either.
  std::set<std::string> earlier;
  for (int r = 0; r < row; ++r)
    earlier.insert(LowerCaseName(window_.RowText(r, kColumnOutput).toStdString()));
  const QString outputName = FreeName(window_.RowText(row, kColumnOutput), earlier);
  window_.SetRowText(row, kColumnOutput, outputName);
  QueueEntry* entry = window_.Entry(row);
  const ConversionSettings& settings = window_.settings();
  entry->codec = settings.codec;
  entry->outputPath = OutputPathFor(settings, outputName.toStdString());
  window_.SetStatusText(
      QStringLiteral("(%1/%2) %3 Opening...").arg(row + 1).arg(count).arg(outputName));
  {
    std::lock_guard<std::mutex> lock(progressMutex_);
    progress_.rowNumber = row + 1;
    progress_.rowCount = count;
    progress_.inputName = window_.RowText(row, kColumnInput);
    passes_.store(settings.multipass != 0 ? 2 : 1);
    progress_.lastPassesLeft = passes_.load();
    progress_.passStart = std::chrono::steady_clock::now();
  }
  cancel_.store(0);
  std::string reason;
  if (hooks_.jobRunner) {
    job_ = hooks_.jobRunner->Start(settings, entry->inputPath, entry->outputPath, *this, reason);
  } else {
    reason = "no conversion engine";
  }
  if (job_ != nullptr) {
    // The job takes the next free name when a file of this one exists on disk; the row
    // shows (and a copy to the PSP takes) the file that really holds the movie. The name
    // is claimed before the worker starts and stays the job's to its end.
    if (!job_->outputPath.empty() && job_->outputPath != entry->outputPath) {
      entry->outputPath = job_->outputPath;
      window_.SetRowText(row, kColumnOutput,
                         QFileInfo(QString::fromStdString(job_->outputPath)).fileName());
    }
    // The movie's title, and what the file could not give as asked (a missing audio
    // language...), stay readable on the row.
    QString tip = tr("Title: %1").arg(QString::fromStdString(job_->movie.title));
    if (!job_->sourceNote.empty()) tip += '\n' + QString::fromStdString(job_->sourceNote);
    lastPercent_.store(-1);
    entry->state = RowState::kConverting;
    window_.SetRowToolTip(row, tip);
    window_.SetRowStatus(row, QStringLiteral("0%"));
    window_.SetRowBold(row, true);
    return true;
  }
  QString text =
      QStringLiteral("(%1/%2) %3 Convert Failed.").arg(row + 1).arg(count).arg(outputName);
  if (!reason.empty()) text += QStringLiteral(" ") + QString::fromStdString(reason);
  window_.SetStatusText(text);
  MarkFailed(row, reason);
  ++failedCount_;
  ++currentRow_;
  return false;
}

int RunControl::OnProgress(int percent, int passesLeft) {
  const int64_t now = NowMs();
  int64_t last = 0;
  if (lastStatusMs.compare_exchange_strong(last, now)) last = now;
  const int passes = passes_.load();
  if (now - last > 1000 || percent == 100) {
    lastStatusMs.store(now);
    QString text;
    {
      std::lock_guard<std::mutex> lock(progressMutex_);
      if (passesLeft != progress_.lastPassesLeft) {
        progress_.lastPassesLeft = passesLeft;
        progress_.passStart = std::chrono::steady_clock::now();
      }
      text = QStringLiteral("(%1/%2)  %3  %4%")
                 .arg(progress_.rowNumber)
                 .arg(progress_.rowCount)
                 .arg(progress_.inputName)
                 .arg(percent);
      if (percent >= 0 && percent < 100) {
        if (passes > 1 && passesLeft >= 1) {
          text += QStringLiteral("  pass %1/%2").arg(passes - passesLeft + 1).arg(passes);
        }
        const QString left = TimeLeftText(std::chrono::steady_clock::now() - progress_.passStart,
                                          percent, passesLeft);
        if (!left.isEmpty()) text += QStringLiteral("  ") + left;
      }
    }
    emit statusTextReady(text);
  }
  // The bars and the row follow every change of the percentage, which is at most a
  // hundred per file: with two passes, the first fills the bar's first half.
  if (percent >= 0 && percent <= 100) {
    int filePercent = percent;
    if (passes > 1 && percent < 100 && passesLeft >= 1 && passesLeft <= passes) {
      filePercent = ((passes - passesLeft) * 100 + percent) / passes;
    }
    if (lastPercent_.exchange(filePercent) != filePercent) emit percentReady(filePercent);
  }
  const int cancelled = cancel_.load();
  if (percent < 0) {
    QCoreApplication::postEvent(this, new JobFinishedEvent(2, percent));
  } else if (percent == 100) {
    QCoreApplication::postEvent(this, new JobFinishedEvent(0, 0));
  } else if (cancelled != 0) {
    QCoreApplication::postEvent(this, new JobFinishedEvent(1, 0));
  }
  return cancelled != 0 ? 0 : 1;
}

bool RunControl::event(QEvent* event) {
  if (event->type() == JobFinishedEvent::kType) {
    OnJobFinished(static_cast<JobFinishedEvent*>(event)->result());
    return true;
  }
  return QObject::event(event);
}

void RunControl::OnJobFinished(int result) {
  if (job_ == nullptr) return;  // the run was already ended (window closing)
  if (hooks_.jobRunner) hooks_.jobRunner->Stop(*job_);
  const std::string reason = job_->failureReason;
  const std::string pspNote = job_->note;
  job_.reset();
  const int row = currentRow_;
  QueueEntry* entry = window_.Entry(row);
  window_.SetRowBold(row, false);
  if (result == 2) {
    MarkFailed(row, reason);
    window_.SetStatusText(
        QStringLiteral("(%1/%2) %3 Convert Failed. %4")
            .arg(row + 1)
            .arg(window_.RowCount())
            .arg(window_.RowText(row, kColumnOutput), QString::fromStdString(reason))
            .trimmed());
  } else {
    entry->state = result == 0 ? RowState::kCompleted : RowState::kCanceled;
    window_.SetRowStatus(row, result == 0 ? tr("Completed") : tr("Canceled"));
    // What the movie was changed to for the PSP (a lower frame rate...) joins the row's note.
    if (!pspNote.empty()) {
      if (QTreeWidgetItem* item = window_.queueList()->topLevelItem(row)) {
        const QString tip = item->toolTip(0);
        window_.SetRowToolTip(
            row, (tip.isEmpty() ? QString() : tip + '\n') + QString::fromStdString(pspNote));
      }
    }
    if (result == 0) ++convertedCount_;
    ++doneInRun_;
  }
  ++currentRow_;
  while (NextRowToStart()) {
    if (cancel_.load() != 0) {
      window_.SetConverting(false);
      EndRun(true);
      return;
    }
    if (StartRow()) return;
  }
  window_.SetConverting(false);
  if (cancel_.load() != 0) {
    EndRun(true);
    return;
  }
  EndRun(false);
  FinishRun();
}

void RunControl::FinishRun() {
  if (window_.settings().shutdown == 1) {
    ShutDownComputer();
    return;
  }
  window_.NotifyRunEnded(convertedCount_, failedRows_);
  ShowFailureNotice();
  CompletionChoice choice;
  if (hooks_.completion) {
    choice = hooks_.completion(&window_, hooks_.pspDevice.get(), window_.settings().pspDriver);
  } else {
    CompletionDialog dialog(&window_, hooks_.pspDevice.get(), window_.settings().pspDriver,
                            convertedCount_, failedRows_);
    if (dialog.exec() == QDialog::Accepted) choice = dialog.choice();
  }
  if (choice.kind == CompletionChoice::Kind::kCopyToPsp) {
    window_.SetPspVolume(choice.volume);
    CopyToPsp(choice.volume);
  } else if (choice.kind == CompletionChoice::Kind::kOpenFolder) {
    window_.OpenUrl(QUrl::fromLocalFile(QString::fromStdString(window_.settings().outputFolder)));
  }
}

void RunControl::ShutDownComputer() {
  if (hooks_.shutdown) {
    hooks_.shutdown();
  } else {
    PowerOffThroughLogind();
  }
}

void RunControl::CopyToPsp(const std::string& volume) {
  if (!hooks_.pspDevice || copying_) return;
  // Only movies converted to their end go to the stick, in queue order.
  std::vector<CompletedMovie> movies;
  for (int row = 0; row < window_.RowCount(); ++row) {
    const QueueEntry* entry = window_.Entry(row);
    if (entry->state == RowState::kCompleted) {
      movies.push_back({entry->outputPath, entry->codec});
    }
  }
  copy_ = std::make_unique<PspCopyRunner>(
      [this](const QString& statusText, int /*percent*/) { window_.SetStatusText(statusText); },
      [this, volume](const QString& summary) {
        window_.SetStatusText(summary);
        window_.OfferEject(volume);
        copying_ = false;
        window_.SetConverting(false);
      });
  copying_ = copy_->start(hooks_.pspDevice, volume, std::move(movies));
  window_.SetConverting(copying_);
}

void RunControl::CancelAndWait() {
  cancel_.store(1);
  if (job_ != nullptr) {
    if (hooks_.jobRunner) hooks_.jobRunner->Stop(*job_);
    job_.reset();
    QCoreApplication::removePostedEvents(this, JobFinishedEvent::kType);
  }
}

}  // namespace qm
