// The copy to the PSP on a thread of its own, so that a slow or stuck stick never holds up
// the window: the window's thread only starts it, cancels it and hears how it goes.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device/psp_copy.h"

namespace qm {

class PspDevice;

class PspCopyRunner : public QObject {
  Q_OBJECT

 public:
  // Both are called on the thread that owns the runner (the window's), never on the
  // copy's: `progress` with each new status text, `ended` once with the summary line and
  // the local movies that are on the stick now.
  using ProgressHandler = std::function<void(const QString& statusText, int percent)>;
  using EndHandler =
      std::function<void(const QString& summary, const QStringList& copiedMoviePaths)>;

  PspCopyRunner(ProgressHandler progress, EndHandler ended);
  // Cancels a copy that still runs and waits for its thread. The window owns the runner and
  // is gone by then, so only the process waits, for at most the chunk being written.
  ~PspCopyRunner() override;
  PspCopyRunner(const PspCopyRunner&) = delete;
  PspCopyRunner& operator=(const PspCopyRunner&) = delete;

  // Starts copying the movies to the volume on a new thread; the device is kept alive until
  // the copy ends. False (and nothing started) while a copy runs.
  bool start(std::shared_ptr<PspDevice> device, const std::string& mountPath,
             std::vector<CompletedMovie> movies);
  // From any thread: the copy stops at its next chunk and ends as canceled.
  void cancel() { thread_.request_stop(); }
  // From start() until `ended` has been called.
  bool running() const { return running_; }

 signals:
  // Emitted on the copy's thread; delivered to the runner's through queued connections.
  void copyProgressed(const QString& statusText, int percent);
  void copyEnded(const QString& summary, const QStringList& copiedMoviePaths);

 private:
  void finish(const QString& summary, const QStringList& copiedMoviePaths);

  ProgressHandler progress_;
  EndHandler ended_;
  bool running_ = false;
  std::jthread thread_;  // its stop token is the copy's
};

}  // namespace qm
