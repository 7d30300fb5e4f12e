// Reads the details of queued files for their tooltips on a thread of its own: opening a
// file on a slow or network disk takes seconds, and the window must not wait for it.
#pragma once

#include <QObject>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <thread>

#include "ui/input_info.h"

namespace qm {

class InputInfoReader : public QObject {
  Q_OBJECT

 public:
  // How a file is read (ProbeInput; tests put their own in its place). Called on the
  // reader's thread.
  using Probe = std::function<InputInfo(const std::string& path)>;
  // Called on the thread that owns the reader (the window's) with each file's details.
  using ReadyHandler = std::function<void(const std::string& path, const InputInfo& info)>;

  InputInfoReader(Probe probe, ReadyHandler ready);
  // Lets the file being read finish and drops the rest. The window owns the reader and is
  // gone by then, so only the process waits.
  ~InputInfoReader() override;
  InputInfoReader(const InputInfoReader&) = delete;
  InputInfoReader& operator=(const InputInfoReader&) = delete;

  // Asks for the file's details, once: a file already waiting or being read is not asked
  // for again. Files are read in the order asked.
  void request(const std::string& path);

 private:
  void readLoop(std::stop_token stop);

  Probe probe_;
  ReadyHandler ready_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<std::string> waiting_;
  std::set<std::string> asked_;  // waiting or being read
  std::jthread thread_;          // started with the first request; its stop ends the reading
};

}  // namespace qm
