/*
 * Runs one worker thread that waits for the newest request, renders its frame with a stop token of
 * its own, and queues the result back to this object. request() replaces the pending request and
 * stops the frame under way; the destructor stops both the frame and the thread, then joins. One
 * mutex guards pending_, current_ and newest_, so a finished frame is dropped unless its number is
 * still the newest.
 */
#include "ui/preview_renderer.h"

#include <QMetaObject>

namespace qm {

PreviewRenderer::PreviewRenderer(QObject* parent)
    : QObject(parent), thread_([this](std::stop_token stop) { run(stop); }) {}

PreviewRenderer::~PreviewRenderer() {
  {
    std::lock_guard lock(mutex_);
    current_.request_stop();
  }
  thread_.request_stop();
  wake_.notify_all();
  thread_.join();
}

void PreviewRenderer::request(const JobSpec& spec, int64_t timeHns) {
  std::lock_guard lock(mutex_);
  pending_ = Request{spec, timeHns, ++newest_};
  current_.request_stop();  // the frame under way is no longer wanted
  wake_.notify_all();
}

void PreviewRenderer::run(std::stop_token stop) {
  for (;;) {
    Request next;
    std::stop_token frameStop;
    {
      std::unique_lock lock(mutex_);
      // The wait returns false only once the thread's own stop is asked, which ends the loop.
      if (!wake_.wait(lock, stop, [this] { return pending_.has_value(); })) return;
      next = std::move(*pending_);
      pending_.reset();
      // A fresh source for each frame, as request() may already have stopped the previous one.
      current_ = std::stop_source();
      frameStop = current_.get_token();
    }
    const PreviewFrame frame = RenderPreviewFrame(next.spec, next.timeHns, frameStop);
    QImage picture;
    if (frame.problem.empty()) {
      picture = QImage(frame.rgb.data(), frame.width, frame.height, frame.width * 3,
                       QImage::Format_RGB888)
                    .copy();  // the frame's buffer goes with it
    }
    std::lock_guard lock(mutex_);
    // An overtaken frame (or one stopped for it) is never shown.
    if (next.number != newest_ || stop.stop_requested()) continue;
    QMetaObject::invokeMethod(
        this,
        [this, picture, time = frame.timeHns, duration = frame.durationHns,
         problem = QString::fromStdString(frame.problem)] {
          emit rendered(picture, time, duration, problem);
        },
        Qt::QueuedConnection);
  }
}

}  // namespace qm
