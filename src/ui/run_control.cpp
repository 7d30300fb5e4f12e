#include "ui/run_control.h"

#include <QFileInfo>
#include <QMetaObject>
#include <algorithm>
#include <mutex>

#include "ui/closing_runs.h"

namespace qm {

// Carries the run's events from the run's thread to the run control's. The run control
// cuts it when it goes, so that the last events of a run it let go find nobody.
class RunPost {
 public:
  explicit RunPost(RunControl* target) : target_(target) {}

  // Any thread: `call` runs on the run control's thread, unless the run control is gone by
  // then (Qt drops the calls queued for an object it destroys).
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

QString TimeLeftText(int64_t timeLeftHns) {
  if (timeLeftHns < 0) return {};
  const int64_t seconds = (timeLeftHns + 5'000'000) / 10'000'000;
  return QStringLiteral("%1:%2 left").arg(seconds / 60).arg(seconds % 60, 2, 10, QChar(u'0'));
}

}  // namespace

RunControl::RunControl(QueueModel& queue, const ConversionSettings& settings, JobStarter startJob,
                       std::shared_ptr<ClosingRuns> closing)
    : queue_(queue),
      settings_(settings),
      startJob_(std::move(startJob)),
      closing_(closing ? std::move(closing) : std::make_shared<ClosingRuns>()),
      post_(std::make_shared<RunPost>(this)) {
  connect(&queue_, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex&, int first, int last) { rowsAppended(first, last); });
}

RunControl::~RunControl() {
  cancelForClose();
  post_->cut();
}

QString RunControl::rowHead(FileId id) const {
  return QStringLiteral("(%1/%2)").arg(queue_.indexOf(id) + 1).arg(queue_.size());
}

bool RunControl::start() {
  if (run_) return true;
  if (queue_.size() == 0) return false;
  std::vector<FileId> toConvert;
  std::vector<QString> kept;
  for (int i = 0; i < queue_.size(); ++i) {
    const QueueRow& row = queue_.row(i);
    if (row.state == RowState::Completed) {
      kept.push_back(row.outputName);
    } else {
      toConvert.push_back(row.id);
    }
  }
  if (toConvert.empty()) {
    emit statusTextChanged(
        tr("Every file in the queue is converted already. Choose Convert Again to convert "
           "a file once more."));
    return false;
  }
  RunEvents events;
  // Every event runs on the run's thread: it only carries the event over to this one.
  auto post = post_;
  events.onStarted = [post, this](FileId id, const std::string& outputPath) {
    post->send([this, id, outputPath] { onStarted(id, outputPath); });
  };
  events.onProbed = [post, this](FileId id, const ProbeReport& report) {
    post->send([this, id, report] { onProbed(id, report); });
  };
  events.onProgress = [post, this](FileId id, const ProgressReport& report) {
    post->send([this, id, report] { onProgress(id, report); });
  };
  events.onRunProgress = [post, this](const RunProgress& progress) {
    post->send([this, progress] { onRunProgress(progress); });
  };
  events.onFinished = [post, this](FileId id, const FileResult& result) {
    post->send([this, id, result] { onFinished(id, result); });
  };
  events.onEnded = [post, this](const RunSummary& summary) {
    post->send([this, summary] { onEnded(summary); });
  };
  run_ = std::make_unique<Run>(runSettings(true), std::move(events), std::stop_source(), startJob_);
  // Completed rows keep the names their movies have; the others avoid them.
  for (const QString& name : kept) run_->reserveName(name.toStdString());
  runRows_.clear();
  converted_ = 0;
  failed_ = 0;
  // The first second of a run shows its opening line.
  lastStatus_ = std::chrono::steady_clock::now();
  for (FileId id : toConvert) addToRun(queue_.row(queue_.indexOf(id)));
  emit runningChanged(true);
  emit progressChanged(0, 0);
  run_->start();
  return true;
}

void RunControl::addToRun(const QueueRow& row) {
  const std::string name = run_->add(row.id, row.inputPath);
  if (name.empty()) return;  // the run is ending: the row waits for the next Start
  runRows_.push_back(row.id);
  // Back to waiting, its outcome, note and copy of an earlier run forgotten.
  queue_.update(row.id, [&name](QueueRow& r) {
    r.outputName = QString::fromStdString(name);
    r.outputPath.clear();
    r.state = RowState::Waiting;
    r.percent = 0;
    r.failure = FailureCode::None;
    r.failureReason.clear();
    r.note.clear();
    r.copiedToPsp = false;
  });
}

void RunControl::rowsAppended(int first, int last) {
  if (!run_) return;
  for (int i = first; i <= last; ++i) addToRun(queue_.row(i));
}

void RunControl::convertAgain(const std::vector<FileId>& ids) {
  if (run_) return;
  for (FileId id : ids) {
    queue_.update(id, [](QueueRow& r) {
      r.state = RowState::Waiting;
      r.failure = FailureCode::None;
      r.failureReason.clear();
      r.note.clear();
      r.copiedToPsp = false;
    });
  }
}

void RunControl::cancel() {
  if (run_) run_->requestStop();
}

void RunControl::cancelForClose() {
  if (!run_) return;
  run_->requestStop();
  // Its last events find no row: the window is going, the owner waits for the run.
  post_->cut();
  post_ = std::make_shared<RunPost>(this);
  closing_->adopt(std::move(run_));
  emit runningChanged(false);
}

ConversionSettings RunControl::runSettings(bool tell) {
  ConversionSettings settings = settings_;
  // A subtitle file chosen and stored earlier may have gone since: told once, and the run
  // goes on without subtitles rather than failing every file. The stored choice itself is
  // the user's to change.
  const std::string dropped = DropMissingSubtitleFile(settings.subtitles);
  if (tell && !dropped.empty()) {
    QString text = QString::fromStdString(dropped);
    text[0] = text[0].toUpper();
    emit noticeForRun(text + u'.');
  }
  return settings;
}

void RunControl::settingsChanged() {
  if (run_) run_->setSettings(runSettings(false));
}

void RunControl::onStarted(FileId id, const std::string& outputPath) {
  const QString name = QFileInfo(QString::fromStdString(outputPath)).fileName();
  queue_.update(id, [&](QueueRow& r) {
    r.state = RowState::Converting;
    r.percent = 0;
    r.outputPath = outputPath;
    r.codec = settings_.codec;
  });
  emit statusTextChanged(rowHead(id) + QStringLiteral(" %1 Opening...").arg(name));
}

void RunControl::onProbed(FileId id, const ProbeReport& report) {
  queue_.update(id, [&](QueueRow& r) {
    // The job takes the next free name when a file of this one exists on disk; the row
    // shows (and a copy to the PSP takes) the file that really holds the movie.
    if (!report.outputPath.empty()) {
      r.outputPath = report.outputPath;
      r.outputName = QFileInfo(QString::fromStdString(report.outputPath)).fileName();
    }
    // The movie's title, and what the file could not give as asked or what the movie was
    // changed to for the PSP, stay readable on the row.
    r.note = tr("Title: %1").arg(QString::fromStdString(report.title));
    if (!report.note.empty()) r.note += u'\n' + QString::fromStdString(report.note);
  });
}

void RunControl::onProgress(FileId id, const ProgressReport& report) {
  queue_.update(id, [&](QueueRow& r) { r.percent = JobPercentOf(report); });
  // One file: its pass and how long it will take; several: each as far as its row says.
  const auto now = std::chrono::steady_clock::now();
  if (now - lastStatus_ <= std::chrono::seconds(1)) return;
  lastStatus_ = now;
  QStringList parts;
  for (int i = 0; i < queue_.size(); ++i) {
    const QueueRow& row = queue_.row(i);
    if (row.state != RowState::Converting) continue;
    parts << QStringLiteral("(%1/%2)  %3  %4%")
                 .arg(i + 1)
                 .arg(queue_.size())
                 .arg(row.inputName)
                 .arg(row.id == id ? std::clamp(report.percent, 0, 99) : row.percent);
  }
  QString text = parts.join(QStringLiteral("  |  "));
  if (parts.size() == 1) {
    if (report.passes > 1)
      text += QStringLiteral("  pass %1/%2").arg(report.pass).arg(report.passes);
    const QString left = TimeLeftText(report.timeLeftHns);
    if (!left.isEmpty()) text += QStringLiteral("  ") + left;
  }
  emit statusTextChanged(text);
}

void RunControl::onRunProgress(const RunProgress& progress) {
  // With several files at once the file bar shows how far they are together.
  emit progressChanged(progress.runningPercent, progress.runPercent);
}

void RunControl::onFinished(FileId id, const FileResult& result) {
  const QString head = rowHead(id);
  switch (result.outcome) {
    case Outcome::Failed: {
      ++failed_;
      QString outputName;
      queue_.update(id, [&](QueueRow& r) {
        r.state = RowState::Failed;
        r.failure = result.failure;
        r.failureReason = result.reason;
        r.note = QString::fromStdString(result.reason);
        outputName = r.outputName;
      });
      emit statusTextChanged(QStringLiteral("%1 %2 Convert Failed. %3")
                                 .arg(head, outputName, QString::fromStdString(result.reason))
                                 .trimmed());
      break;
    }
    case Outcome::Completed: {
      ++converted_;
      QString inputName;
      queue_.update(id, [&](QueueRow& r) {
        r.state = RowState::Completed;
        if (!result.outputPath.empty()) r.outputPath = result.outputPath;
        inputName = r.inputName;
      });
      // A finished file always shows its 100 %.
      lastStatus_ = std::chrono::steady_clock::now();
      emit statusTextChanged(QStringLiteral("%1  %2  100%").arg(head, inputName));
      break;
    }
    case Outcome::Canceled:
      queue_.update(id, [&](QueueRow& r) {
        r.state = RowState::Canceled;
        if (!result.outputPath.empty()) r.outputPath = result.outputPath;
      });
      break;
  }
}

void RunControl::onEnded(const RunSummary& summary) {
  // The run's thread has made its last call; the run object goes at once.
  run_.reset();
  // Rows the run never started (a cancel came first) go back to waiting.
  for (FileId id : runRows_) {
    queue_.update(id, [](QueueRow& r) {
      if (r.state == RowState::Converting) r.state = RowState::Waiting;
    });
  }
  runRows_.clear();
  RunEnd end;
  end.summary = summary;
  end.converted = converted_;
  end.failed = failed_;
  emit runningChanged(false);
  emit ended(end);
}

QStringList RunControl::failureLines() const {
  QStringList lines;
  for (int i = 0; i < queue_.size(); ++i) {
    const QueueRow& row = queue_.row(i);
    if (row.state != RowState::Failed) continue;
    const QString reason = QString::fromStdString(row.failureReason);
    lines << (reason.isEmpty() ? row.inputName : row.inputName + QStringLiteral(": ") + reason);
  }
  return lines;
}

}  // namespace qm
