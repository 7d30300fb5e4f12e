#include "ui/psp_copy_runner.h"

#include <utility>

#include "ui/psp_device.h"

namespace qm {

PspCopyRunner::PspCopyRunner(ProgressHandler progress, EndHandler ended)
    : progress_(std::move(progress)), ended_(std::move(ended)) {
  connect(
      this, &PspCopyRunner::copyProgressed, this,
      [this](const QString& statusText, int percent) {
        if (running_ && progress_) progress_(statusText, percent);
      },
      Qt::QueuedConnection);
  connect(this, &PspCopyRunner::copyEnded, this, &PspCopyRunner::finish, Qt::QueuedConnection);
}

PspCopyRunner::~PspCopyRunner() {
  // Nothing the thread emits after this reaches a handler: ~QObject drops the queued calls.
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

bool PspCopyRunner::start(std::shared_ptr<PspDevice> device, const std::string& mountPath,
                          std::vector<CompletedMovie> movies) {
  if (running_ || device == nullptr) return false;
  // The thread of the previous copy has ended: its end was delivered (running_ is false).
  if (thread_.joinable()) thread_.join();
  running_ = true;
  thread_ = std::jthread([this, device = std::move(device), mountPath,
                          movies = std::move(movies)](std::stop_token stop) {
    std::string lastText;
    const CopyResult result = device->copyToPsp(
        mountPath, movies, stop, [this, &lastText](const std::string& statusText, int percent) {
          // One update per change of the text: at most a hundred per file, however small the
          // chunks are.
          if (statusText == lastText) return;
          lastText = statusText;
          emit copyProgressed(QString::fromStdString(statusText), percent);
        });
    QStringList copied;
    for (const CopiedMovie& movie : result.copied)
      copied << QString::fromStdString(movie.moviePath);
    emit copyEnded(QString::fromStdString(result.summary), copied);
  });
  return true;
}

void PspCopyRunner::finish(const QString& summary, const QStringList& copiedMoviePaths) {
  // The thread's last act was to emit copyEnded; it is as good as gone.
  if (thread_.joinable()) thread_.join();
  running_ = false;
  if (ended_) ended_(summary, copiedMoviePaths);
}

}  // namespace qm
