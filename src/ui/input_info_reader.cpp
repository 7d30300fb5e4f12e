/*
 * Keeps a queue of paths under one mutex, read in order by a thread started at the first request.
 * Each result is posted back to the reader's own thread. There the path is taken out of the asked
 * set, and then the handler is called.
 */
#include "ui/input_info_reader.h"

#include <utility>

namespace qm {

InputInfoReader::InputInfoReader(Probe probe, ReadyHandler ready)
    : probe_(std::move(probe)), ready_(std::move(ready)) {}

InputInfoReader::~InputInfoReader() {
  // The stop wakes the reading thread's wait; answers it posted before it ended are dropped
  // with this object.
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

void InputInfoReader::request(const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A duplicate is a path still waiting, being read, or whose answer is not yet delivered.
    if (!asked_.insert(path).second) return;
    waiting_.push_back(path);
  }
  if (!thread_.joinable()) {
    thread_ = std::jthread([this](std::stop_token stop) { readLoop(std::move(stop)); });
  } else {
    wake_.notify_one();
  }
}

void InputInfoReader::readLoop(std::stop_token stop) {
  for (;;) {
    std::string path;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, stop, [this] { return !waiting_.empty(); });
      if (stop.stop_requested()) return;  // the files still waiting are dropped
      path = std::move(waiting_.front());
      waiting_.pop_front();
    }
    // The probe runs outside the lock, so a slow file does not hold up new requests.
    const InputInfo info = probe_ ? probe_(path) : InputInfo{};
    QMetaObject::invokeMethod(
        this,
        [this, path, info] {
          {
            std::lock_guard<std::mutex> lock(mutex_);
            asked_.erase(path);
          }
          if (ready_) ready_(path, info);
        },
        Qt::QueuedConnection);
  }
}

}  // namespace qm
