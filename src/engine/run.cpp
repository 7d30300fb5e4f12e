// A run on its own thread: files start in order while fewer than the settings' number
// convert, their jobs' reports come back through one queue, and every event is made here.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "engine/engine.h"
#include "settings/conversion_settings.h"

namespace qm {

namespace {

// Lets through the reports a person can follow: a new percent or pass, or a second gone by
// (the time left moves on). A job reports after every frame.
class ProgressGate {
 public:
  bool due(const ProgressReport& report) {
    const auto now = std::chrono::steady_clock::now();
    if (report.percent == percent_ && report.pass == pass_ && now - sent_ < std::chrono::seconds(1))
      return false;
    percent_ = report.percent;
    pass_ = report.pass;
    sent_ = now;
    return true;
  }

 private:
  int percent_ = -1;
  int pass_ = 0;
  std::chrono::steady_clock::time_point sent_;
};

// The running files as one report.
ProgressReport CombineProgress(const std::vector<const ProgressReport*>& reports) {
  ProgressReport combined;
  if (reports.empty()) return combined;
  if (reports.size() == 1) return *reports.front();
  int percentSum = 0;
  bool allKnown = true;
  combined.pass = reports.front()->pass;
  for (const ProgressReport* r : reports) {
    percentSum += r->percent;
    combined.pass = std::min(combined.pass, r->pass);
    combined.passes = std::max(combined.passes, r->passes);
    combined.framesPerSecond += r->framesPerSecond;
    allKnown = allKnown && r->timeLeftHns >= 0;
    combined.timeLeftHns = std::max(combined.timeLeftHns, r->timeLeftHns);
  }
  if (!allKnown) combined.timeLeftHns = -1;
  combined.percent = percentSum / static_cast<int>(reports.size());
  return combined;
}

}  // namespace

int JobPercentOf(const ProgressReport& report) {
  const int passes = std::max(report.passes, 1);
  const int pass = std::clamp(report.pass, 1, passes);
  return ((pass - 1) * 100 + std::clamp(report.percent, 0, 99)) / passes;
}

struct Run::State {
  // A job's report on its way from the job's thread to the run's.
  struct Message {
    FileId id = 0;
    std::variant<ProbeReport, ProgressReport, JobResult> report;
  };

  struct File {
    FileId id = 0;
    std::string inputPath;
    std::string title;
    std::string movieName;
    std::unique_ptr<Job> job;
    bool hasReport = false;
    ProgressReport report;
    bool probed = false;
    ProbeReport probe;
  };

  RunEvents events;
  JobStarter startJob;
  std::stop_source stop;

  std::mutex mutex;
  std::condition_variable_any changed;  // a message, a file or a stop for the run's thread
  std::condition_variable_any done;     // the run has ended
  ConversionSettings settings;
  OutputNamer namer;
  std::deque<File> added;  // not yet taken over by the run's thread
  std::deque<Message> messages;
  bool started = false;
  bool refusing = false;  // the run is ending: no file joins any more
  bool finished = false;  // onEnded has returned
  std::thread thread;

  // The run's thread alone.
  std::vector<File> files;
  size_t next = 0;  // the first file not yet started
  int running = 0;
  int doneCount = 0;
  bool stopSeen = false;
  RunSummary summary;

  void post(FileId id, std::variant<ProbeReport, ProgressReport, JobResult> report) {
    std::lock_guard lock(mutex);
    messages.push_back({id, std::move(report)});
    changed.notify_all();
  }

  File* fileOf(FileId id) {
    for (File& file : files) {
      if (file.id == id) return &file;
    }
    return nullptr;
  }

  void loop();
  void startFile(File& file, const ConversionSettings& settings);
  void handle(Message& message);
  void finishFile(File& file, const JobResult& result);
  void reportRunProgress();
};

void Run::State::loop() {
  // A stop wakes the wait below, so that no further file starts.
  std::stop_callback wake(stop.get_token(), [this] {
    std::lock_guard lock(mutex);
    changed.notify_all();
  });
  ConversionSettings current;
  for (;;) {
    std::deque<Message> batch;
    {
      std::unique_lock lock(mutex);
      const auto slots = [this] { return std::clamp(settings.parallelJobs, 1, kMaxParallelJobs); };
      changed.wait(lock, [&] {
        return !messages.empty() || !added.empty() || (!stopSeen && stop.stop_requested()) ||
               (!stopSeen && running < slots() && next < files.size());
      });
      batch.swap(messages);
      for (; !added.empty(); added.pop_front()) files.push_back(std::move(added.front()));
      stopSeen = stopSeen || stop.stop_requested();
      if (!stopSeen && running < slots() && next < files.size()) current = settings;
    }
    for (Message& message : batch) handle(message);
    while (!stopSeen && running < std::clamp(current.parallelJobs, 1, kMaxParallelJobs) &&
           next < files.size()) {
      startFile(files[next++], current);
    }
    if (running > 0 || (!stopSeen && next < files.size())) continue;
    std::lock_guard lock(mutex);
    // A file added while the last one ended still joins; a stop ends the run here.
    if (!stopSeen && !added.empty()) continue;
    refusing = true;
    break;
  }
  summary.stopped = stopSeen;
  if (events.onEnded) events.onEnded(summary);
  std::lock_guard lock(mutex);
  finished = true;
  done.notify_all();
}

void Run::State::startFile(File& file, const ConversionSettings& settings) {
  JobSpec spec =
      MakeJobSpec(settings, file.inputPath, OutputPathFor(settings, file.movieName), file.title);
  if (events.onStarted) events.onStarted(file.id, spec.outputPath);
  const FileId id = file.id;
  JobCallbacks callbacks;
  callbacks.onProbed = [this, id](const ProbeReport& report) { post(id, report); };
  callbacks.onProgress = [this, id, gate = ProgressGate()](const ProgressReport& report) mutable {
    if (gate.due(report)) post(id, report);
  };
  callbacks.onFinished = [this, id](const JobResult& result) { post(id, result); };
  file.job = startJob ? startJob(std::move(spec), std::move(callbacks), stop.get_token())
                      : StartJob(std::move(spec), std::move(callbacks), stop.get_token());
  ++running;
  if (!file.job) {
    JobResult result;
    result.failure = FailureCode::Internal;
    result.reason = "the conversion thread could not be started";
    result.detail = "\"" + file.inputPath + "\": no thread could be made for its job";
    finishFile(file, result);
  }
}

void Run::State::handle(Message& message) {
  File* file = fileOf(message.id);
  if (file == nullptr) return;
  if (auto* probe = std::get_if<ProbeReport>(&message.report)) {
    file->probed = true;
    file->probe = *probe;
    if (events.onProbed) events.onProbed(file->id, *probe);
  } else if (auto* progress = std::get_if<ProgressReport>(&message.report)) {
    file->hasReport = true;
    file->report = *progress;
    if (events.onProgress) events.onProgress(file->id, *progress);
    reportRunProgress();
  } else if (auto* result = std::get_if<JobResult>(&message.report)) {
    // Its last call has been made: the job's thread is ending, the wait is short.
    file->job->wait();
    file->job.reset();
    finishFile(*file, *result);
  }
}

void Run::State::finishFile(File& file, const JobResult& result) {
  --running;
  ++doneCount;
  file.hasReport = false;
  FileResult ended;
  static_cast<JobResult&>(ended) = result;
  ended.probed = file.probed;
  ended.probe = file.probe;
  switch (result.outcome) {
    case Outcome::Completed:
      ++summary.completed;
      break;
    case Outcome::Canceled:
      ++summary.canceled;
      break;
    case Outcome::Failed:
      ++summary.failed;
      if (!file.probed) ++summary.failedUnopened;
      break;
  }
  if (file.probed) ++summary.probed;
  if (events.onFinished) events.onFinished(file.id, ended);
  reportRunProgress();
}

void Run::State::reportRunProgress() {
  if (!events.onRunProgress) return;
  RunProgress progress;
  progress.filesDone = doneCount;
  progress.filesRunning = running;
  progress.filesWaiting = static_cast<int>(files.size() - next);
  std::vector<const ProgressReport*> reports;
  int percentSum = 0;
  for (size_t i = 0; i < next; ++i) {
    if (!files[i].job || !files[i].hasReport) continue;
    reports.push_back(&files[i].report);
    percentSum += JobPercentOf(files[i].report);
  }
  progress.running = CombineProgress(reports);
  progress.runningPercent = running > 0 ? percentSum / running : 0;
  const int total = doneCount + running + progress.filesWaiting;
  progress.runPercent = total > 0 ? (doneCount * 100 + percentSum) / total : 100;
  events.onRunProgress(progress);
}

Run::Run(const ConversionSettings& settings, RunEvents events, std::stop_source stop,
         JobStarter startJob)
    : state_(std::make_shared<State>()) {
  state_->settings = settings;
  state_->events = std::move(events);
  state_->stop = std::move(stop);
  state_->startJob = std::move(startJob);
}

Run::~Run() {
  bool going = false;
  {
    std::lock_guard lock(state_->mutex);
    going = state_->started && !state_->finished;
  }
  // A stop source shared with others (the command line's) is left alone once the run
  // has ended.
  if (going) requestStop();
  wait();
  if (state_->thread.joinable()) state_->thread.join();
}

std::string Run::add(FileId id, const std::string& inputPath, const std::string& title) {
  std::lock_guard lock(state_->mutex);
  if (state_->refusing) return {};
  State::File file;
  file.id = id;
  file.inputPath = inputPath;
  file.title = title;
  file.movieName = state_->namer.next(inputPath);
  state_->added.push_back(std::move(file));
  state_->changed.notify_all();
  return state_->added.back().movieName;
}

void Run::reserveName(const std::string& movieName) {
  std::lock_guard lock(state_->mutex);
  state_->namer.reserve(movieName);
}

void Run::setSettings(const ConversionSettings& settings) {
  std::lock_guard lock(state_->mutex);
  state_->settings = settings;
  state_->changed.notify_all();
}

void Run::start() {
  std::lock_guard lock(state_->mutex);
  if (state_->started) return;
  State* state = state_.get();
  try {
    state_->thread = std::thread([state] { state->loop(); });
  } catch (const std::system_error&) {
    // No thread, no events: the run has ended before it began.
    state_->refusing = true;
    state_->finished = true;
  }
  state_->started = true;
}

void Run::requestStop() {
  state_->stop.request_stop();
}

std::stop_source Run::stopSource() const {
  return state_->stop;
}

void Run::wait() {
  std::unique_lock lock(state_->mutex);
  state_->done.wait(lock, [this] { return state_->finished || !state_->started; });
}

}  // namespace qm
