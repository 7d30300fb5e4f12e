// Renders preview frames off the window's thread: the newest request wins, a request
// that is overtaken is stopped, and each picture comes back on the renderer's thread.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "engine/engine.h"

namespace qm {

class PreviewRenderer : public QObject {
  Q_OBJECT

 public:
  explicit PreviewRenderer(QObject* parent = nullptr);
  // Stops the frame being rendered and waits for the thread: at most a fraction of a
  // second, as a stop reaches the file's reader at once.
  ~PreviewRenderer() override;
  PreviewRenderer(const PreviewRenderer&) = delete;
  PreviewRenderer& operator=(const PreviewRenderer&) = delete;

  // From the renderer's thread: renders the frame at timeHns for `spec` next, stopping a
  // frame still under way for an earlier request.
  void request(const JobSpec& spec, int64_t timeHns);

 signals:
  // Delivered on the renderer's thread (queued from the rendering one), for the newest
  // request only; an empty image with the reason when there is no picture.
  void rendered(const QImage& picture, qint64 timeHns, qint64 durationHns, const QString& problem);

 private:
  struct Request {
    JobSpec spec;
    int64_t timeHns = 0;
    uint64_t number = 0;
  };
  void run(std::stop_token stop);

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::optional<Request> pending_;
  std::stop_source current_;  // of the frame being rendered
  uint64_t newest_ = 0;
  std::jthread thread_;  // last: started once everything above exists
};

}  // namespace qm
