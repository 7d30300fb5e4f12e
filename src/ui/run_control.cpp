#include "ui/run_control.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <algorithm>
#include <mutex>
#include <set>

#include "engine/engine.h"
#include "ui/closing_jobs.h"
#include "ui/job_runner.h"
#include "ui/main_window.h"
#include "ui/power_off.h"
#include "ui/queue_list.h"
#include "ui/run_dialogs.h"

namespace qm {

// Carries a job's reports from the job's thread to the run control's. The run control cuts
// it when it goes, so that the last reports of jobs it let go find nobody.
class ReportPost {
 public:
  explicit ReportPost(RunControl* target) : target_(target) {}

  // Any thread: `call` runs on the run control's thread, unless the run control is gone
  // by then (Qt drops the calls queued for an object it destroys).
  template <typename Call>
  void send(Call call) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (target_ != nullptr)
      QMetaObject::invokeMethod(target_, std::move(call), Qt::QueuedConnection);
  }
  void cut() {
    std::lock_guard<std::mutex> lock(mutex_);
    target_ = nullptr;
  }

 private:
  std::mutex mutex_;
  RunControl* target_;
};

namespace {

int64_t NowMs() {
  using namespace std::chrono;
  // +1 keeps a real time apart from "never" even right at the clock's epoch.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() + 1;
}

// Lets through the reports the window shows: a new percentage or pass, or a second gone by
// (the time left moves on). A job reports far more often than a person can read.
class ProgressGate {
 public:
  bool due(const ProgressReport& report) {
    const auto now = std::chrono::steady_clock::now();
    if (report.percent == percent_ && report.pass == pass_ && now - sent_ < std::chrono::seconds(1))
      return false;
    percent_ = report.percent;
    pass_ = report.pass;
    sent_ = now;
    return true;
  }

 private:
  int percent_ = -1;
  int pass_ = 0;
  std::chrono::steady_clock::time_point sent_;
};

QString TimeLeftText(int64_t timeLeftHns) {
  if (timeLeftHns < 0) return {};
  const int64_t seconds = (timeLeftHns + 5'000'000) / 10'000'000;
  return QStringLiteral("%1:%2 left").arg(seconds / 60).arg(seconds % 60, 2, 10, QChar(u'0'));
}

// How far the whole job is: with two passes, the first fills the first half.
int JobPercent(const ProgressReport& report) {
  const int passes = std::max(report.passes, 1);
  const int pass = std::clamp(report.pass, 1, passes);
  return ((pass - 1) * 100 + std::clamp(report.percent, 0, 99)) / passes;
}

QString FreeName(const QString& name, const std::set<std::string>& taken) {
  return QString::fromStdString(FreeMovieName(name.toStdString(), taken));
}

QString FailedStatus(FailureCode code) {
  if (code == FailureCode::None) return QObject::tr("Failed");
  return QObject::tr("Failed: ") + QString::fromUtf8(FailureText(code));
}

}  // namespace

RunControl::RunControl(MainWindow& window, DesktopHooks& hooks)
    : window_(window),
      hooks_(hooks),
      closingJobs_(hooks.closingJobs ? hooks.closingJobs : std::make_shared<ClosingJobs>()),
      post_(std::make_shared<ReportPost>(this)) {
  connect(this, &RunControl::statusTextReady, this,
          [this](const QString& text) { window_.setStatusText(text); });
  // Files dropped during a run join it, at once when fewer files than allowed convert.
  connect(window_.queueList()->model(), &QAbstractItemModel::rowsInserted, this, [this] {
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (!running_.empty()) fillSlots();
        },
        Qt::QueuedConnection);
  });
}

RunControl::~RunControl() {
  cancelForClose();
  post_->cut();
}

void RunControl::giveOutputNamesOfThisRun() {
  // Rows whose names would collide (clip.avi and clip.mkv) get clip-2.mp4, clip-3.mp4...
  // so that no movie of the run overwrites another.
  // Completed rows keep the names their movies have; the others avoid them.
  std::set<std::string> taken;
  for (int row = 0; row < window_.rowCount(); ++row) {
    if (window_.entryAt(row)->state == RowState::Completed)
      taken.insert(LowerCaseName(window_.rowText(row, ColumnOutput).toStdString()));
  }
  for (int row = 0; row < window_.rowCount(); ++row) {
    if (window_.entryAt(row)->state == RowState::Completed) continue;
    const QString name = FreeName(OutputNameFor(window_.rowText(row, ColumnInput)), taken);
    taken.insert(LowerCaseName(name.toStdString()));
    window_.setRowText(row, ColumnOutput, name);
  }
}

void RunControl::startConversion() {
  if (busy()) return;
  nextRow_ = 0;
  window_.setConverting(false);
  failedCount_ = 0;
  failedRows_ = 0;
  convertedCount_ = 0;
  doneInRun_ = 0;
  probedInRun_ = 0;
  if (window_.rowCount() == 0) return;
  bool anyToConvert = false;
  for (int row = 0; row < window_.rowCount(); ++row) {
    if (window_.entryAt(row)->state == RowState::Completed) continue;
    anyToConvert = true;
    resetRow(row);
  }
  if (!anyToConvert) {
    window_.setStatusText(
        tr("Every file in the queue is converted already. Choose Convert Again to convert "
           "a file once more."));
    return;
  }
  cancel_.store(0);
  window_.showRunProgress(0, 0);
  giveOutputNamesOfThisRun();
  fillSlots();
  if (!running_.empty()) {
    window_.setConverting(true);
    return;
  }
  endRun(false);
  showFailureNotice();
}

void RunControl::convertAgain(const std::vector<int>& rows) {
  if (busy()) return;
  for (int row : rows) {
    if (window_.entryAt(row) != nullptr) resetRow(row);
  }
}

void RunControl::cancel() {
  cancel_.store(1);
  for (auto& [id, running] : running_) running.job->cancel();
  if (copy_ != nullptr) copy_->cancel();
}

void RunControl::cancelForClose() {
  cancel_.store(1);
  // Their last reports find no row: the window is going, the owner waits for them.
  for (auto& [id, running] : running_) closingJobs_->adopt(std::move(running.job));
  running_.clear();
}

void RunControl::resetRow(int row) {
  QueueEntry* entry = window_.entryAt(row);
  entry->state = RowState::Waiting;
  entry->failureReason.clear();
  window_.setRowStatus(row, QString());
  window_.setRowToolTip(row, QString());
}

bool RunControl::nextRowToStart() {
  while (nextRow_ < window_.rowCount() && window_.entryAt(nextRow_)->state == RowState::Completed) {
    ++nextRow_;
  }
  return nextRow_ < window_.rowCount();
}

void RunControl::fillSlots() {
  const int most = std::clamp(window_.settings().parallelJobs, 1, kMaxParallelJobs);
  while (cancel_.load() == 0 && runningCount() < most && nextRowToStart()) {
    startRow(nextRow_++);
  }
}

void RunControl::showFailureNotice() {
  if (failedCount_ <= 0) return;
  if (hooks_.failureNotice) {
    hooks_.failureNotice(&window_);
  } else {
    FailureNoticeDialog notice(
        &window_, [this](const QUrl& url) { window_.openUrl(url); }, failureLines());
    notice.exec();
  }
}

QStringList RunControl::failureLines() const {
  QStringList lines;
  for (int row = 0; row < window_.rowCount(); ++row) {
    const QueueEntry* entry = window_.entryAt(row);
    if (entry->state != RowState::Failed) continue;
    const QString reason = QString::fromStdString(entry->failureReason);
    lines << (reason.isEmpty() ? window_.rowText(row, ColumnInput)
                               : window_.rowText(row, ColumnInput) + QStringLiteral(": ") + reason);
  }
  return lines;
}

void RunControl::markFailed(int row, FailureCode code, const std::string& reason) {
  QueueEntry* entry = window_.entryAt(row);
  entry->state = RowState::Failed;
  entry->failure = code;
  entry->failureReason = reason;
  window_.setRowStatus(row, FailedStatus(code));
  window_.setRowToolTip(row, QString::fromStdString(reason));
  ++failedRows_;
  ++doneInRun_;
  window_.setStatusText(QStringLiteral("(%1/%2) %3 Convert Failed. %4")
                            .arg(row + 1)
                            .arg(window_.rowCount())
                            .arg(window_.rowText(row, ColumnOutput), QString::fromStdString(reason))
                            .trimmed());
}

QString RunControl::progressText() const {
  if (running_.size() == 1) {
    // One file: the pass under way, how far it is and how long the file will take.
    const RunningRow& only = running_.begin()->second;
    const ProgressReport& report = only.progress;
    QString text = QStringLiteral("(%1/%2)  %3  %4%")
                       .arg(only.row + 1)
                       .arg(window_.rowCount())
                       .arg(window_.rowText(only.row, ColumnInput))
                       .arg(std::clamp(report.percent, 0, 99));
    if (report.passes > 1) {
      text += QStringLiteral("  pass %1/%2").arg(report.pass).arg(report.passes);
    }
    const QString left = TimeLeftText(report.timeLeftHns);
    if (!left.isEmpty()) text += QStringLiteral("  ") + left;
    return text;
  }
  // Several: each file as far as its row says.
  QStringList parts;
  for (const auto& [id, running] : running_) {
    parts << QStringLiteral("(%1/%2)  %3  %4%")
                 .arg(running.row + 1)
                 .arg(window_.rowCount())
                 .arg(window_.rowText(running.row, ColumnInput))
                 .arg(running.percent);
  }
  return parts.join(QStringLiteral("  |  "));
}

void RunControl::showProgress() {
  if (running_.empty()) return;
  int waiting = 0;
  for (int row = nextRow_; row < window_.rowCount(); ++row) {
    if (window_.entryAt(row)->state != RowState::Completed) ++waiting;
  }
  int percentSum = 0;
  for (const auto& [id, running] : running_) percentSum += running.percent;
  const int runningCount = static_cast<int>(running_.size());
  const int total = doneInRun_ + runningCount + waiting;
  const int queuePercent = total > 0 ? (doneInRun_ * 100 + percentSum) / total : 100;
  // With several files at once the file bar shows how far they are together.
  window_.showRunProgress(percentSum / runningCount, queuePercent);
  const int64_t now = NowMs();
  if (lastStatusMs_ == 0) lastStatusMs_ = now;
  if (now - lastStatusMs_ > 1000) {
    lastStatusMs_ = now;
    emit statusTextReady(progressText());
  }
}

void RunControl::endRun(bool stopped) {
  QString text;
  if (stopped) {
    text = tr("Stopped");
  } else if (failedRows_ == 0) {
    text = tr("%1 converted").arg(convertedCount_);
  } else {
    text = tr("%1 converted, %2 failed").arg(convertedCount_).arg(failedRows_);
  }
  window_.setStatusText(text);
  window_.endRunProgress(!stopped);
}

bool RunControl::startRow(int row) {
  // A row dropped in after the start was not named with the others: it must not take the
  // name of an earlier row of the run either.
  std::set<std::string> earlier;
  for (int r = 0; r < row; ++r)
    earlier.insert(LowerCaseName(window_.rowText(r, ColumnOutput).toStdString()));
  const QString outputName = FreeName(window_.rowText(row, ColumnOutput), earlier);
  window_.setRowText(row, ColumnOutput, outputName);
  QueueEntry* entry = window_.entryAt(row);
  const ConversionSettings& settings = window_.settings();
  entry->codec = settings.codec;
  entry->outputPath = OutputPathFor(settings, outputName.toStdString());
  window_.setStatusText(
      QStringLiteral("(%1/%2) %3 Opening...").arg(row + 1).arg(window_.rowCount()).arg(outputName));
  if (!hooks_.jobRunner) {
    ++failedCount_;
    markFailed(row, FailureCode::Internal, "no conversion engine");
    return false;
  }
  const uint64_t id = ++lastJobId_;
  // The callbacks run on the job's thread: they only carry the reports over to this one.
  RunControl* control = this;
  std::shared_ptr<ReportPost> post = post_;
  JobCallbacks callbacks;
  callbacks.onProbed = [post, control, id](const ProbeReport& report) {
    post->send([control, id, report] { control->onJobProbed(id, report); });
  };
  callbacks.onProgress = [post, control, id,
                          gate = ProgressGate()](const ProgressReport& report) mutable {
    if (!gate.due(report)) return;
    post->send([control, id, report] { control->onJobProgress(id, report); });
  };
  callbacks.onFinished = [post, control, id](const JobResult& result) {
    post->send([control, id, result] { control->onJobFinished(id, result); });
  };
  RunningRow running;
  running.row = row;
  running.progress.currentFile = entry->inputPath;
  running.job = hooks_.jobRunner->start(MakeJobSpec(settings, entry->inputPath, entry->outputPath),
                                        std::move(callbacks));
  if (!running.job) {
    ++failedCount_;
    markFailed(row, FailureCode::Internal, "the conversion thread could not be started");
    return false;
  }
  running_.emplace(id, std::move(running));
  entry->state = RowState::Converting;
  window_.setRowStatus(row, QStringLiteral("0%"));
  window_.setRowBold(row, true);
  return true;
}

void RunControl::onJobProbed(uint64_t jobId, const ProbeReport& report) {
  auto found = running_.find(jobId);
  if (found == running_.end()) return;
  RunningRow& running = found->second;
  running.probed = true;
  ++probedInRun_;
  QueueEntry* entry = window_.entryAt(running.row);
  // The job takes the next free name when a file of this one exists on disk; the row
  // shows (and a copy to the PSP takes) the file that really holds the movie.
  if (!report.outputPath.empty() && report.outputPath != entry->outputPath) {
    entry->outputPath = report.outputPath;
    window_.setRowText(running.row, ColumnOutput,
                       QFileInfo(QString::fromStdString(report.outputPath)).fileName());
  }
  // The movie's title, and what the file could not give as asked or what the movie was
  // changed to for the PSP, stay readable on the row.
  QString tip = tr("Title: %1").arg(QString::fromStdString(report.title));
  if (!report.note.empty()) tip += '\n' + QString::fromStdString(report.note);
  window_.setRowToolTip(running.row, tip);
}

void RunControl::onJobProgress(uint64_t jobId, const ProgressReport& report) {
  auto found = running_.find(jobId);
  if (found == running_.end()) return;
  RunningRow& running = found->second;
  running.progress = report;
  running.percent = JobPercent(report);
  window_.setRowStatus(running.row, QStringLiteral("%1%").arg(running.percent));
  showProgress();
}

void RunControl::onJobFinished(uint64_t jobId, const JobResult& result) {
  auto found = running_.find(jobId);
  if (found == running_.end()) return;  // let go when the window closed
  RunningRow ended = std::move(found->second);
  running_.erase(found);
  // Its last call has been made: the thread is ending, this does not block.
  ended.job->wait();
  ended.job.reset();
  const int row = ended.row;
  QueueEntry* entry = window_.entryAt(row);
  window_.setRowBold(row, false);
  if (!result.outputPath.empty()) entry->outputPath = result.outputPath;
  switch (result.outcome) {
    case Outcome::Failed:
      // A file that did not even open counts for the failure notice.
      if (!ended.probed) ++failedCount_;
      markFailed(row, result.failure, result.reason);
      break;
    case Outcome::Completed:
      entry->state = RowState::Completed;
      window_.setRowStatus(row, tr("Completed"));
      ++convertedCount_;
      ++doneInRun_;
      // A finished file always shows its 100 %.
      lastStatusMs_ = NowMs();
      emit statusTextReady(QStringLiteral("(%1/%2)  %3  100%")
                               .arg(row + 1)
                               .arg(window_.rowCount())
                               .arg(window_.rowText(row, ColumnInput)));
      break;
    case Outcome::Canceled:
      entry->state = RowState::Canceled;
      window_.setRowStatus(row, tr("Canceled"));
      ++doneInRun_;
      break;
  }
  continueRun();
}

void RunControl::continueRun() {
  fillSlots();
  if (!running_.empty()) {
    showProgress();
    return;
  }
  window_.setConverting(false);
  if (cancel_.load() != 0) {
    endRun(true);
    return;
  }
  endRun(false);
  // No file of the run even opened: the notice says so, there is nothing to go on with.
  if (probedInRun_ == 0) {
    showFailureNotice();
    return;
  }
  finishRun();
}

void RunControl::finishRun() {
  if (window_.settings().shutdown == 1) {
    shutDownComputer();
    return;
  }
  window_.notifyRunEnded(convertedCount_, failedRows_);
  showFailureNotice();
  CompletionChoice choice;
  if (hooks_.completion) {
    choice = hooks_.completion(&window_, hooks_.pspDevice.get(), window_.settings().pspDriver);
  } else {
    CompletionDialog dialog(&window_, hooks_.pspDevice.get(), window_.settings().pspDriver,
                            convertedCount_, failedRows_);
    if (dialog.exec() == QDialog::Accepted) choice = dialog.choice();
  }
  if (choice.kind == CompletionChoice::Kind::CopyToPsp) {
    window_.setPspVolume(choice.volume);
    copyToPsp(choice.volume);
  } else if (choice.kind == CompletionChoice::Kind::OpenFolder) {
    window_.openUrl(QUrl::fromLocalFile(QString::fromStdString(window_.settings().outputFolder)));
  }
}

void RunControl::shutDownComputer() {
  if (hooks_.shutdown) {
    hooks_.shutdown();
  } else {
    PowerOffThroughLogind();
  }
}

void RunControl::copyToPsp(const std::string& volume) {
  if (!hooks_.pspDevice || copying_) return;
  // Only movies converted to their end go to the stick, in queue order.
  std::vector<CompletedMovie> movies;
  for (int row = 0; row < window_.rowCount(); ++row) {
    const QueueEntry* entry = window_.entryAt(row);
    if (entry->state == RowState::Completed) {
      movies.push_back({entry->outputPath, entry->codec});
    }
  }
  copy_ = std::make_unique<PspCopyRunner>(
      [this](const QString& statusText, int /*percent*/) { window_.setStatusText(statusText); },
      [this, volume](const QString& summary) {
        window_.setStatusText(summary);
        window_.offerEject(volume);
        copying_ = false;
        window_.setConverting(false);
      });
  copying_ = copy_->start(hooks_.pspDevice, volume, std::move(movies));
  window_.setConverting(copying_);
}

}  // namespace qm
