#include "ui/input_info_reader.h"

#include <utility>

namespace qm {

InputInfoReader::InputInfoReader(Probe probe, ReadyHandler ready)
    : probe_(std::move(probe)), ready_(std::move(ready)) {}

InputInfoReader::~InputInfoReader() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    waiting_.clear();
  }
  wake_.notify_all();
  // Answers the thread posted before it ended are dropped with this object.
  if (thread_.joinable()) thread_.join();
}

void InputInfoReader::request(const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ || !asked_.insert(path).second) return;
    waiting_.push_back(path);
  }
  if (!thread_.joinable()) {
    thread_ = std::thread([this] { readLoop(); });
  } else {
    wake_.notify_one();
  }
}

void InputInfoReader::readLoop() {
  for (;;) {
    std::string path;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      if (stopping_) return;
      path = std::move(waiting_.front());
      waiting_.pop_front();
    }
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
