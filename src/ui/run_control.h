// Runs the queue: starts up to the settings' number of rows at once as conversion jobs,
// shows each row's progress, marks how each ended, and closes the run - once every job
// has ended - with the failure notice, the completion dialog (and the copy to the PSP) or
// a power-off.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "ui/psp_copy_runner.h"

namespace qm {

class ClosingJobs;
class MainWindow;
class ReportPost;
struct DesktopHooks;

class RunControl : public QObject {
  Q_OBJECT

 public:
  RunControl(MainWindow& window, DesktopHooks& hooks);
  ~RunControl() override;

  // "Start Convert": every row not yet "Completed" in this queue, from the first; a
  // finished movie is never converted over by a second Start.
  void startConversion();
  // "Convert Again": the rows go back to waiting, so that the next Start converts them.
  void convertAgain(const std::vector<int>& rows);
  // "Cancel Convert": every running file stops within moments and keeps its partial movie;
  // no further row starts, and the run ends with the last of them. Also stops a copy to
  // the PSP.
  void cancel();
  // For closing the window: cancels every running file and hands it to the closing-jobs
  // owner, which waits for its partial movie; returns at once.
  void cancelForClose();
  bool busy() const { return !running_.empty() || copying_; }
  bool copying() const { return copying_; }
  int runningCount() const { return static_cast<int>(running_.size()); }

  // "clip.avi: cannot be read as a movie", one per row that failed in this run.
  QStringList failureLines() const;

 signals:
  // The status line's progress text, at most about once a second while files convert.
  void statusTextReady(const QString& text);

 private:
  // One row being converted.
  struct RunningRow {
    int row = 0;
    std::unique_ptr<Job> job;
    bool probed = false;      // the input opened: a failure from now on is the conversion's
    ProgressReport progress;  // the last one
    int percent = 0;          // of the whole job, all passes
  };

  // Starts rows until the settings' number of files run at once or no row is left.
  void fillSlots();
  // Starts the row; false when it could not be (the row is then marked failed).
  bool startRow(int row);
  // The job's reports, on this object's thread.
  void onJobProbed(uint64_t jobId, const ProbeReport& report);
  void onJobProgress(uint64_t jobId, const ProgressReport& report);
  void onJobFinished(uint64_t jobId, const JobResult& result);
  // After a job ended: the next rows start, or the run ends when none is left running.
  void continueRun();
  // Moves nextRow_ past rows already completed; false when no row is left.
  bool nextRowToStart();
  // Back to waiting, its status, tooltip and failure of an earlier run forgotten.
  void resetRow(int row);
  void markFailed(int row, FailureCode code, const std::string& reason);
  // The bars, the title and (once a second) the status line after a change of progress.
  void showProgress();
  QString progressText() const;
  // The end of a run: the status line says how it went, the bars and the title rest.
  void endRun(bool stopped);
  void showFailureNotice();
  void finishRun();
  // Powers the computer off (the injected action in tests); a refusal is silent.
  void shutDownComputer();
  // Starts copying the movies of the completed rows to the volume on the copy's own thread.
  void copyToPsp(const std::string& volume);
  void giveOutputNamesOfThisRun();

  MainWindow& window_;
  DesktopHooks& hooks_;
  std::shared_ptr<ClosingJobs> closingJobs_;
  std::shared_ptr<ReportPost> post_;
  std::map<uint64_t, RunningRow> running_;  // by job id
  uint64_t lastJobId_ = 0;
  std::atomic<int> cancel_{0};
  int failedCount_ = 0;  // rows of this run that could not be started
  int failedRows_ = 0;   // every row of this run that failed, also while converting
  int convertedCount_ = 0;
  int doneInRun_ = 0;         // rows of this run that have ended, for the queue bar
  int probedInRun_ = 0;       // rows of this run whose input opened
  int nextRow_ = 0;           // the first row not yet considered for starting
  int64_t lastStatusMs_ = 0;  // the last progress text in the status line (0 = never)
  bool copying_ = false;

  // Last, so that it goes first: its thread is waited for before the rest of the run.
  std::unique_ptr<PspCopyRunner> copy_;
};

}  // namespace qm
