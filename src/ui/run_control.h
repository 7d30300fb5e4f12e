// Runs the queue: starts each row as a conversion job, shows its progress, marks how it
// ended, and closes the run with the failure notice, the completion dialog (and the copy
// to the PSP) or a power-off.
#pragma once

#include <QEvent>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/conversion_job.h"
#include "ui/psp_copy_runner.h"

namespace qm {

class MainWindow;
struct DesktopHooks;

// The end of one file, posted by the worker's last report: 0 completed, 1 cancelled,
// 2 failed (code then holds the worker's negative value).
class JobFinishedEvent : public QEvent {
 public:
  static constexpr QEvent::Type kType = static_cast<QEvent::Type>(1125);
  JobFinishedEvent(int result, int code) : QEvent(kType), result_(result), code_(code) {}
  int result() const { return result_; }
  int code() const { return code_; }

 private:
  int result_;
  int code_;
};

class RunControl : public QObject, public ProgressSink {
  Q_OBJECT

 public:
  RunControl(MainWindow& window, DesktopHooks& hooks);
  ~RunControl() override;

  // "Start Convert": every row not yet "Completed" in this queue, from the first; a
  // finished movie is never converted over by a second Start.
  void StartConversion();
  // "Convert Again": the rows go back to waiting, so that the next Start converts them.
  void ConvertAgain(const std::vector<int>& rows);
  // "Cancel Convert": the running file stops at its next progress report; the run ends
  // after it. Also stops a copy to the PSP.
  void Cancel() {
    cancel_.store(1);
    if (copy_ != nullptr) copy_->cancel();
  }
  // For closing the window: cancels the running file and waits for its worker.
  void CancelAndWait();
  bool busy() const { return job_ != nullptr || copying_; }
  bool copying() const { return copying_; }

  // Worker thread. Never touches a widget: the status text and the end of the file travel
  // as queued signals and posted events.
  int OnProgress(int percent, int passesLeft) override;

  // "clip.avi: cannot be read as a movie", one per row that failed in this run.
  QStringList FailureLines() const;

 signals:
  void statusTextReady(const QString& text);
  void percentReady(int percent);

 protected:
  bool event(QEvent* event) override;

 private:
  // Starts currentRow_; false when it could not be started (the row is then marked).
  bool StartRow();
  void OnJobFinished(int result);
  // Moves currentRow_ past rows already completed; false when no row is left.
  bool NextRowToStart();
  // Back to waiting, its status, tooltip and failure of an earlier run forgotten.
  void ResetRow(int row);
  void MarkFailed(int row, const std::string& reason);
  void ShowFilePercent(int percent);
  // The end of a run: the status line says how it went, the bars and the title rest.
  void EndRun(bool stopped);
  void ShowFailureNotice();
  void FinishRun();
  // Powers the computer off (the injected action in tests); a refusal is silent.
  void ShutDownComputer();
  // Starts copying the movies of the completed rows to the volume on the copy's own thread.
  void CopyToPsp(const std::string& volume);
  void GiveOutputNamesOfThisRun();

  MainWindow& window_;
  DesktopHooks& hooks_;
  std::unique_ptr<ConversionJob> job_;
  std::atomic<int> cancel_{0};
  int failedCount_ = 0;  // rows of this run that could not be started
  int failedRows_ = 0;   // every row of this run that failed, also inside the worker
  int convertedCount_ = 0;
  int doneInRun_ = 0;  // rows of this run that have ended, for the queue bar
  std::atomic<int> lastPercent_{-1};
  // The passes of the running row: read at every progress report, so kept apart from
  // the mutex.
  std::atomic<int> passes_{1};
  int currentRow_ = -1;
  bool copying_ = false;

  // What the worker shows in the status line, fixed when the row starts.
  struct RowProgress {
    int rowNumber = 0;
    int rowCount = 0;
    QString inputName;
    int lastPassesLeft = 0;
    std::chrono::steady_clock::time_point passStart;
  };
  std::mutex progressMutex_;
  RowProgress progress_;

  // Last, so that it goes first: its thread is waited for before the rest of the run.
  std::unique_ptr<PspCopyRunner> copy_;
};

}  // namespace qm
