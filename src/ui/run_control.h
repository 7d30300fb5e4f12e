// Runs the queue through the engine's Run: the rows not yet converted, in their order, up
// to the settings' number at once. The run's events come over to this object's thread and
// change the rows of the queue model by their ids; what the window shows beyond the rows
// (the status line, the bars, the end of the run) goes out as signals.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <vector>

#include "engine/engine.h"
#include "settings/conversion_settings.h"
#include "ui/queue_model.h"

namespace qm {

class ClosingRuns;
class RunPost;

// How a run ended, for the window's end-of-run steps.
struct RunEnd {
  RunSummary summary;
  int converted = 0;  // rows of the run that completed
  int failed = 0;     // rows of the run that failed, in the worker or before
};

class RunControl : public QObject {
  Q_OBJECT

 public:
  // `settings` is the window's record: read when a run starts and after each change
  // (settingsChanged). `startJob` stands in for the engine's StartJob (tests); `closing`
  // takes a run still going when the window closes.
  RunControl(QueueModel& queue, const ConversionSettings& settings, JobStarter startJob,
             std::shared_ptr<ClosingRuns> closing);
  ~RunControl() override;

  // "Start Convert": every row not yet Completed, from the first; a finished movie is never
  // converted over by a second Start. False when there was nothing to convert.
  bool start();
  // "Convert Again": the rows go back to waiting, so that the next Start converts them.
  void convertAgain(const std::vector<FileId>& ids);
  // "Cancel Convert": every running file stops within moments and keeps its partial movie;
  // no further row starts, and the run ends with the last of them.
  void cancel();
  // For closing the window: cancels the run and hands it to the closing owner, which waits
  // for its partial movies; returns at once.
  void cancelForClose();
  // The settings changed (Options): files that start from now on follow them.
  void settingsChanged();
  bool running() const { return run_ != nullptr; }

  // "clip.avi: the file has no sound stream", one per row that failed.
  QStringList failureLines() const;

 signals:
  // The status line's text: a row opening or failing, and the progress at most about once
  // a second while files convert.
  void statusTextChanged(const QString& text);
  // The bars: the running files together, and the whole run.
  void progressChanged(int filePercent, int runPercent);
  void runningChanged(bool running);
  // The run has ended, every row of it has its outcome.
  void ended(const qm::RunEnd& end);
  // Something the user must hear once for the run (a stored subtitle file that is gone).
  void noticeForRun(const QString& text);

 private:
  friend class RunPost;
  void onStarted(FileId id, const std::string& outputPath);
  void onProbed(FileId id, const ProbeReport& report);
  void onProgress(FileId id, const ProgressReport& report);
  void onRunProgress(const RunProgress& progress);
  void onFinished(FileId id, const FileResult& result);
  void onEnded(const RunSummary& summary);
  // A row dropped in during the run joins it.
  void rowsAppended(int first, int last);
  // The settings a run works with: the window's, less a subtitle file that is gone.
  ConversionSettings runSettings(bool tell);
  void addToRun(const QueueRow& row);
  QString rowHead(FileId id) const;  // "(2/5)"

  QueueModel& queue_;
  const ConversionSettings& settings_;
  JobStarter startJob_;
  std::shared_ptr<ClosingRuns> closing_;
  std::shared_ptr<RunPost> post_;
  std::unique_ptr<Run> run_;
  std::vector<FileId> runRows_;                       // the rows of the run in its order
  std::chrono::steady_clock::time_point lastStatus_;  // of the last progress text
  int converted_ = 0;
  int failed_ = 0;
};

}  // namespace qm
