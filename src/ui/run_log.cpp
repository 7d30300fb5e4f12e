/*
 * Writes one plain-text log per run and supplies the settings each row converts with. beginRun
 * picks a time-stamped file in the folder and stores its path under the mutex. write appends to
 * that file from any thread, and endRun adds the counts line. wrap returns a job starter that
 * swaps in a row's own preset when RowSettings has one, creates the output folder and logs the
 * start. It also wraps the probe and finish callbacks so each writes its line before calling the
 * caller's callback. Those lambdas hold the RunLog through shared_from_this, so a shared_ptr must
 * own it before wrap is called.
 */
#include "ui/run_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <sstream>

#include "settings/psp_layout.h"

namespace qm {
namespace {

std::string Clock() {
  return QTime::currentTime().toString(QStringLiteral("HH:mm:ss")).toStdString();
}

std::string FileName(const std::string& path) {
  return QFileInfo(QString::fromStdString(path)).fileName().toStdString();
}

// Durations come in 100-nanosecond units and are cut to whole seconds. For example, 1,234,500,000
// is 123 s and prints "2:03". Minutes are not folded into hours, so 3,700 s prints "61:40". Zero
// or negative prints "unknown".
std::string DurationText(int64_t hns) {
  if (hns <= 0) return "unknown";
  const int64_t seconds = hns / 10'000'000;
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  return text;
}

// Sample rate and frame rate are left out of the line when they are not positive. An empty preset
// name is logged as the window's settings.
std::string SettingsText(const JobSpec& spec, const std::string& presetName) {
  std::ostringstream out;
  out << "  settings: " << (spec.codec == VideoCodec::H264 ? "H.264" : "MPEG-4") << ", "
      << spec.video.width << "x" << spec.video.height << ", video " << spec.video.bitrateKbps
      << " kbit/s" << (spec.video.passMode == PassMode::TwoPasses ? ", two passes" : "")
      << ", audio " << spec.audio.bitrateKbps << " kbit/s";
  if (spec.audio.sampleRateHz > 0) out << " at " << spec.audio.sampleRateHz << " Hz";
  if (spec.video.frameRate.num > 0)
    out << ", " << spec.video.frameRate.num << "/" << spec.video.frameRate.den << " frames/s";
  out << "\n  preset: " << (presetName.empty() ? "the window's settings" : presetName) << "\n";
  return out.str();
}

}  // namespace

// Replaces all three maps under one lock, so a job starting on the run's thread sees either the
// whole old set or the whole new one.
void RowSettings::set(ConversionSettings window, std::map<std::string, ConversionSettings> rows,
                      std::map<std::string, std::string> presetNames) {
  std::lock_guard lock(mutex_);
  window_ = std::move(window);
  rows_ = std::move(rows);
  names_ = std::move(presetNames);
}

// Returns a copy, so no reference into the guarded maps escapes the lock. A path without its own
// entry gets the window's settings. presetName is filled only when a pointer is given, with ""
// when no name is stored.
ConversionSettings RowSettings::forInput(const std::string& inputPath,
                                         std::string* presetName) const {
  std::lock_guard lock(mutex_);
  const auto found = rows_.find(inputPath);
  if (presetName != nullptr) {
    const auto name = names_.find(inputPath);
    *presetName = name != names_.end() ? name->second : std::string();
  }
  return found != rows_.end() ? found->second : window_;
}

bool RowSettings::hasOwn(const std::string& inputPath) const {
  std::lock_guard lock(mutex_);
  return rows_.count(inputPath) != 0;
}

RunLog::RunLog(QString folder) : folder_(std::move(folder)) {}

// With no folder, path_ stays empty, so every later write does nothing, endRun's included. If the
// folder cannot be created, write's open fails and the lines are dropped.
void RunLog::beginRun(int files) {
  if (folder_.isEmpty()) return;
  QDir().mkpath(folder_);
  const QDateTime now = QDateTime::currentDateTime();
  QString path = folder_ + QStringLiteral("/run-") +
                 now.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")) + QStringLiteral(".log");
  // Two runs in one second share nothing.
  for (int n = 2; QFileInfo::exists(path); ++n) {
    // A second run within the same second gets "-2", the next "-3", and so on, stopping at the
    // first name not yet on disk.
    path = folder_ + QStringLiteral("/run-") + now.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")) +
           QStringLiteral("-%1.log").arg(n);
  }
  {
    std::lock_guard lock(mutex_);
    path_ = path;
  }
  std::ostringstream out;
  out << "Run of " << files << (files == 1 ? " file" : " files") << ", started "
      << now.toString(Qt::ISODate).toStdString() << "\n";
  write(out.str());
}

void RunLog::endRun(const RunSummary& summary) {
  std::ostringstream out;
  out << "[" << Clock() << "] run " << (summary.stopped ? "stopped" : "ended") << ": "
      << summary.completed << " completed, " << summary.failed << " failed, " << summary.canceled
      << " canceled\n";
  write(out.str());
}

// The run's own path is used only while its file still exists. Otherwise the zero-padded stamp in
// each name makes reversed name order put the newest log first.
QString RunLog::currentLog() const {
  {
    std::lock_guard lock(mutex_);
    if (!path_.isEmpty() && QFileInfo::exists(path_)) return path_;
  }
  if (folder_.isEmpty()) return {};
  // Names sort by their time.
  const QStringList logs = QDir(folder_).entryList({QStringLiteral("run-*.log")}, QDir::Files,
                                                   QDir::Name | QDir::Reversed);
  return logs.isEmpty() ? QString() : folder_ + u'/' + logs.first();
}

// The file is opened and appended to on every call. Holding the lock across the whole write keeps
// lines from parallel jobs from interleaving. A failed open drops the text.
void RunLog::write(const std::string& text) {
  std::lock_guard lock(mutex_);
  if (path_.isEmpty()) return;
  QFile file(path_);
  if (!file.open(QIODevice::Append | QIODevice::Text)) return;
  file.write(text.data(), static_cast<qint64>(text.size()));
}

JobStarter RunLog::wrap(JobStarter inner, std::shared_ptr<RowSettings> rows) {
  if (!inner) {
    inner = [](JobSpec spec, JobCallbacks callbacks, std::stop_token stop) {
      return StartJob(std::move(spec), std::move(callbacks), std::move(stop));
    };
  }
  // The starter captures self, so the log stays alive while jobs hold it after the window is gone.
  // When rows is null, every job keeps the spec it was given.
  return [self = shared_from_this(), inner = std::move(inner), rows = std::move(rows)](
             JobSpec spec, JobCallbacks callbacks, std::stop_token stop) {
    std::string presetName;
    if (rows != nullptr && rows->hasOwn(spec.inputPath)) {
      // The row's own preset makes its job; its movie goes to that preset's format folder.
      const ConversionSettings own = rows->forInput(spec.inputPath, &presetName);
      const std::string name = FileName(spec.outputPath);
      spec = MakeJobSpec(own, spec.inputPath, OutputPathFor(own, name), spec.title);
    }
    // The format folder may have gone since the program started (or never been made for a
    // preset's other format).
    QDir().mkpath(QFileInfo(QString::fromStdString(spec.outputPath)).absolutePath());
    const std::string input = FileName(spec.inputPath);
    {
      std::ostringstream out;
      out << "\n[" << Clock() << "] " << input << ": started\n  input: " << spec.inputPath
          << "\n  movie: " << spec.outputPath << "\n"
          << SettingsText(spec, presetName);
      self->write(out.str());
    }
    // steady_clock keeps the elapsed time in the finish line unaffected by changes to the wall
    // clock.
    const auto started = std::chrono::steady_clock::now();
    JobCallbacks logged;
    logged.onProgress = std::move(callbacks.onProgress);
    // input is captured by value because these callbacks run after the starter has returned. Each
    // one logs first, then forwards to the caller's callback if there is one.
    logged.onProbed = [self, input,
                       next = std::move(callbacks.onProbed)](const ProbeReport& report) {
      std::ostringstream out;
      out << "[" << Clock() << "] " << input << ": opened, " << DurationText(report.durationHns)
          << " long, title \"" << report.title << "\"\n  claimed: " << report.outputPath << "\n";
      if (!report.note.empty()) out << "  note: " << report.note << "\n";
      self->write(out.str());
      if (next) next(report);
    };
    logged.onFinished = [self, input, started,
                         next = std::move(callbacks.onFinished)](const JobResult& result) {
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      std::ostringstream out;
      out.setf(std::ios::fixed);
      out.precision(1);
      // Seconds print with one decimal, so 83.27 s shows as "83.3 s".
      out << "[" << Clock() << "] " << input << ": " << OutcomeText(result.outcome) << " after "
          << seconds << " s\n";
      if (!result.reason.empty()) out << "  reason: " << result.reason << "\n";
      if (!result.detail.empty()) out << "  detail: " << result.detail << "\n";
      if (!result.outputPath.empty()) out << "  kept: " << result.outputPath << "\n";
      self->write(out.str());
      if (next) next(result);
    };
    return inner(std::move(spec), std::move(logged), std::move(stop));
  };
}

}  // namespace qm
