// Runs the queue: starts each row as a conversion job, shows its progress, marks how it
// ended, and closes the run with the failure notice, the completion dialog (and the copy
// to the PSP) or a power-off.
#pragma once

#include <QEvent>
#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "engine/conversion_job.h"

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

  // "Start Convert": every row again, from the first.
  void StartConversion();
  // "Cancel Convert": the running file stops at its next progress report; the run ends
  // after it. Also stops a copy to the PSP.
  void Cancel() { cancel_.store(1); }
  // For closing the window: cancels the running file and waits for its worker.
  void CancelAndWait();
  bool busy() const { return job_ != nullptr || copying_; }
  bool copying() const { return copying_; }

  // Worker thread. Never touches a widget: the status text and the end of the file travel
  // as queued signals and posted events.
  int OnProgress(int percent, int passesLeft) override;

 signals:
  void statusTextReady(const QString& text);

 protected:
  bool event(QEvent* event) override;

 private:
  // Starts currentRow_; false when it could not be started (the row is then marked).
  bool StartRow();
  void OnJobFinished(int result);
  void FinishRun();
  // Powers the computer off (the injected action in tests); a refusal is silent.
  void ShutDownComputer();
  void CopyToPsp(const std::string& volume);
  void GiveOutputNamesOfThisRun();

  MainWindow& window_;
  DesktopHooks& hooks_;
  std::unique_ptr<ConversionJob> job_;
  std::atomic<int> cancel_{0};
  int failedCount_ = 0;
  int currentRow_ = -1;
  bool copying_ = false;

  // What the worker shows in the status line, fixed when the row starts.
  struct RowProgress {
    int rowNumber = 0;
    int rowCount = 0;
    QString inputName;
    int passes = 1;
    int lastPassesLeft = 0;
    std::chrono::steady_clock::time_point passStart;
  };
  std::mutex progressMutex_;
  RowProgress progress_;
};

}  // namespace qm
