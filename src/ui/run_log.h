// The log of a run: for each file, the settings its movie was made with, what its job
// found, how it ended (with the engine's detail of a failure) and how long it took, in a
// text file of the user's state folder, one file per run. The jobs write to it from their
// own threads.
#pragma once

#include <QString>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "engine/engine.h"
#include "settings/conversion_settings.h"

namespace qm {

// The settings each row converts with, by input path: read by the run's thread when a file
// starts, kept up to date by the window's thread.
class RowSettings {
 public:
  // Rows with their own preset, and the window's settings the others take.
  void set(ConversionSettings window, std::map<std::string, ConversionSettings> rows,
           std::map<std::string, std::string> presetNames);
  // The settings the file converts with, and the name of its preset ("" for the window's).
  ConversionSettings forInput(const std::string& inputPath, std::string* presetName) const;
  bool hasOwn(const std::string& inputPath) const;

 private:
  mutable std::mutex mutex_;
  ConversionSettings window_;
  std::map<std::string, ConversionSettings> rows_;
  std::map<std::string, std::string> names_;
};

// Shared: the jobs of a run let go when the window closes still write to it.
class RunLog : public std::enable_shared_from_this<RunLog> {
 public:
  // `folder` holds the logs; empty: nothing is written.
  explicit RunLog(QString folder);

  // Starts the log of a new run: "run-2026-12-13_17-02-03.log" in the folder.
  void beginRun(int files);
  // The run's last line: its counts.
  void endRun(const RunSummary& summary);
  // The log of the run now going or last ended; else the newest log in the folder; "" when
  // there is none.
  QString currentLog() const;
  QString folder() const { return folder_; }

  // The job starter of a run: each job is started through `inner` with its row's settings
  // (its own preset's, when it has one) and its events are written to the run's log
  // before they go on.
  JobStarter wrap(JobStarter inner, std::shared_ptr<RowSettings> rows);

  // Any thread: appends lines to the run's log.
  void write(const std::string& text);

 private:
  QString folder_;
  mutable std::mutex mutex_;
  QString path_;
};

}  // namespace qm
