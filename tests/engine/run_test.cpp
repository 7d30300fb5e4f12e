// A run with scripted jobs: its order and names, how many files convert at once, one stop
// for all, the thread and order of its events, and its combined progress.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "settings/conversion_settings.h"

namespace qm {
namespace {

using namespace std::chrono_literals;

// What a scripted job does on its thread with its callbacks and its stop.
using Script = std::function<void(const JobSpec&, const JobCallbacks&, std::stop_token)>;

// Starts its script on a thread at construction; wait joins under a mutex so the destructor and
// another caller never join the same thread twice.
class ScriptedJob final : public Job {
 public:
  ScriptedJob(JobSpec spec, JobCallbacks callbacks, std::stop_token stop, const Script& script)
      : thread_([spec = std::move(spec), callbacks = std::move(callbacks), stop, script] {
          script(spec, callbacks, stop);
        }) {}
  // Waiting here keeps the thread from outliving the job that owns it.
  ~ScriptedJob() override { wait(); }
  void cancel() override {}  // a run stops its jobs through their stop tokens alone
  void wait() override {
    std::lock_guard lock(mutex_);
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::mutex mutex_;
  std::thread thread_;
};

// Only a failure carries a code and texts; a completed or canceled result has just its outcome.
JobResult Ended(Outcome outcome) {
  JobResult result;
  result.outcome = outcome;
  if (outcome == Outcome::Failed) {
    result.failure = FailureCode::NoSound;
    result.reason = "the file has no sound stream";
    result.detail = "scripted";
  }
  return result;
}

// Reports, then ends as the input's name says: "bad" fails unopened, "slow" runs until
// stopped, anything else completes.
void Play(const JobSpec& spec, const JobCallbacks& callbacks, std::stop_token stop) {
  // Ends before onProbed is called, which the run counts as failed unopened.
  if (spec.inputPath.find("bad") != std::string::npos) {
    callbacks.onFinished(Ended(Outcome::Failed));
    return;
  }
  ProbeReport probe;
  probe.outputPath = spec.outputPath;
  callbacks.onProbed(probe);
  const bool slow = spec.inputPath.find("slow") != std::string::npos;
  // A slow job steps by 0 and never reaches 100, so only a stop ends it; any other job reports 0,
  // 25, 50 and 75.
  for (int percent = 0; percent < 100; percent += slow ? 0 : 25) {
    ProgressReport report;
    report.percent = percent;
    callbacks.onProgress(report);
    // Stop is checked after each report, so a stopped job has still reported once.
    if (stop.stop_requested()) {
      callbacks.onFinished(Ended(Outcome::Canceled));
      return;
    }
    std::this_thread::sleep_for(1ms);
  }
  JobResult done = Ended(Outcome::Completed);
  done.outputPath = spec.outputPath;
  callbacks.onFinished(done);
}

// Collects a run's events under one mutex, with the thread each came on, so tests can check order,
// thread and totals.
struct Recorder {
  std::mutex mutex;
  std::vector<std::string> log;  // "started 1", "probed 1", "finished 1 Completed" ...
  std::set<std::thread::id> threads;
  std::map<FileId, FileResult> results;
  std::vector<JobSpec> specs;
  RunSummary summary;
  int mostRunning = 0;

  void note(const std::string& event) {
    std::lock_guard lock(mutex);
    log.push_back(event);
    threads.insert(std::this_thread::get_id());
  }

  RunEvents events() {
    RunEvents e;
    e.onStarted = [this](FileId id, const std::string&) { note("started " + std::to_string(id)); };
    e.onProbed = [this](FileId id, const ProbeReport&) { note("probed " + std::to_string(id)); };
    e.onProgress = [this](FileId id, const ProgressReport&) {
      note("progress " + std::to_string(id));
    };
    // Not logged: it only keeps the largest number of files the run reported as running at once.
    e.onRunProgress = [this](const RunProgress& p) {
      std::lock_guard lock(mutex);
      mostRunning = std::max(mostRunning, p.filesRunning);
    };
    // note takes and releases the lock before the result is stored under it again.
    e.onFinished = [this](FileId id, const FileResult& r) {
      note("finished " + std::to_string(id) + " " + OutcomeText(r.outcome));
      std::lock_guard lock(mutex);
      results[id] = r;
    };
    e.onEnded = [this](const RunSummary& s) {
      note("ended");
      std::lock_guard lock(mutex);
      summary = s;
    };
    return e;
  }

  // Each spec a run starts is recorded in start order before its ScriptedJob is made; Play is the
  // default script.
  JobStarter starter(Script script = Play) {
    return [this, script](JobSpec spec, JobCallbacks callbacks, std::stop_token stop) {
      {
        std::lock_guard lock(mutex);
        specs.push_back(spec);
      }
      return std::make_unique<ScriptedJob>(std::move(spec), std::move(callbacks), stop, script);
    };
  }

  // The events of one file, in the order they came.
  std::vector<std::string> of(FileId id) {
    // Matches when the word after the first space is exactly the id: "finished 1 Completed" is
    // file 1's, "started 12" is not.
    const std::string tail = " " + std::to_string(id);
    std::vector<std::string> mine;
    for (const std::string& e : log) {
      const size_t space = e.find(' ');
      if (space != std::string::npos && e.compare(space, tail.size(), tail) == 0 &&
          (e.size() == space + tail.size() || e[space + tail.size()] == ' ')) {
        // Only the event's first word is kept; callers hold the mutex while the run may still
        // write the log.
        mine.push_back(e.substr(0, space));
      }
    }
    return mine;
  }
};

ConversionSettings Settings(int parallelJobs) {
  ConversionSettings settings;
  settings.outputFolder = "/videos/out/";
  settings.parallelJobs = parallelJobs;
  return settings;
}

TEST(RunTest, NamesItsMoviesInOrderAroundReservedNames) {
  Recorder recorder;
  qm::Run run(Settings(1), recorder.events(), {}, recorder.starter());
  // Taken before any file, so "/in/b.avi" gets b-2.mp4: names clash regardless of case.
  run.reserveName("B.mp4");
  EXPECT_EQ(run.add(1, "/in/a.avi"), "a.mp4");
  EXPECT_EQ(run.add(2, "/in/other/a.mkv"), "a-2.mp4");
  EXPECT_EQ(run.add(3, "/in/b.avi"), "b-2.mp4");
  run.start();
  run.wait();
  ASSERT_EQ(recorder.specs.size(), 3u);
  EXPECT_EQ(recorder.specs[0].inputPath, "/in/a.avi");
  EXPECT_EQ(recorder.specs[0].outputPath, "/videos/out/100MNV01/a.mp4");
  EXPECT_EQ(recorder.specs[1].outputPath, "/videos/out/100MNV01/a-2.mp4");
  EXPECT_EQ(recorder.specs[2].outputPath, "/videos/out/100MNV01/b-2.mp4");
  EXPECT_EQ(recorder.summary.completed, 3);
  EXPECT_FALSE(recorder.summary.stopped);
  // A file added once the run has ended is refused.
  EXPECT_EQ(run.add(4, "/in/c.avi"), "");
}

TEST(RunTest, EventsComeOnTheRunsThreadInEachFilesOrder) {
  Recorder recorder;
  qm::Run run(Settings(2), recorder.events(), {}, recorder.starter());
  for (FileId id = 1; id <= 4; ++id) run.add(id, "/in/clip" + std::to_string(id) + ".avi");
  run.add(5, "/in/bad.avi");
  run.start();
  run.wait();
  // Every event came on one thread, and not on the test's.
  ASSERT_EQ(recorder.threads.size(), 1u);
  EXPECT_NE(*recorder.threads.begin(), std::this_thread::get_id());
  for (FileId id = 1; id <= 4; ++id) {
    const std::vector<std::string> mine = recorder.of(id);
    ASSERT_GE(mine.size(), 4u) << id;
    EXPECT_EQ(mine.front(), "started");
    EXPECT_EQ(mine[1], "probed");
    EXPECT_EQ(mine.back(), "finished");
    EXPECT_TRUE(std::all_of(mine.begin() + 2, mine.end() - 1,
                            [](const std::string& e) { return e == "progress"; }));
  }
  // The file that fails unopened has no probed or progress event in between.
  EXPECT_EQ(recorder.of(5), (std::vector<std::string>{"started", "finished"}));
  EXPECT_EQ(recorder.log.back(), "ended");
  EXPECT_EQ(recorder.summary.completed, 4);
  EXPECT_EQ(recorder.summary.failed, 1);
  EXPECT_EQ(recorder.summary.failedUnopened, 1);
  EXPECT_EQ(recorder.summary.probed, 4);
  EXPECT_EQ(recorder.results[5].failure, FailureCode::NoSound);
  EXPECT_FALSE(recorder.results[5].probed);
  EXPECT_LE(recorder.mostRunning, 2);
}

// Jobs that wait for the test: the run never has more running than the settings allow,
// and starts the next file as soon as one ends.
TEST(RunTest, ConvertsAtMostTheSettingsNumberAtOnce) {
  std::mutex mutex;
  std::condition_variable_any changed;
  int running = 0;
  int most = 0;
  int released = 0;
  int finished = 0;
  Recorder recorder;
  // Each job counts itself running, then waits until the test releases one job or the stop
  // arrives.
  const Script held = [&](const JobSpec& spec, const JobCallbacks& callbacks,
                          std::stop_token stop) {
    std::unique_lock lock(mutex);
    most = std::max(most, ++running);
    changed.notify_all();
    changed.wait(lock, stop, [&] { return released > 0; });
    --released;
    --running;
    ++finished;
    changed.notify_all();
    lock.unlock();
    JobResult done = Ended(Outcome::Completed);
    done.outputPath = spec.outputPath;
    callbacks.onFinished(done);
  };
  qm::Run run(Settings(2), recorder.events(), {}, recorder.starter(held));
  for (FileId id = 1; id <= 5; ++id) run.add(id, "/in/" + std::to_string(id) + ".avi");
  run.start();
  // Before each release, exactly `ended` jobs have finished and min(2, 5 − ended) are running:
  // with four ended, one.
  for (int ended = 0; ended < 5; ++ended) {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(
        lock, 30s, [&] { return finished == ended && running == std::min(2, 5 - ended); }))
        << "ended " << ended << ", finished " << finished << ", running " << running;
    ++released;
    changed.notify_all();
  }
  run.wait();
  EXPECT_EQ(most, 2);
  EXPECT_EQ(recorder.summary.completed, 5);
  // Started in queue order.
  for (size_t i = 0; i < recorder.specs.size(); ++i) {
    EXPECT_EQ(recorder.specs[i].inputPath, "/in/" + std::to_string(i + 1) + ".avi");
  }
}

// One stop reaches every running job through its token; no waiting file starts after it.
TEST(RunTest, OneStopCancelsTheRunningFilesAndStartsNoOther) {
  Recorder recorder;
  std::stop_source stop;
  qm::Run run(Settings(2), recorder.events(), stop, recorder.starter());
  run.add(1, "/in/slow1.avi");
  run.add(2, "/in/slow2.avi");
  run.add(3, "/in/never.avi");
  run.start();
  // Polls for up to 30 s (6000 × 5 ms) until both slow files have reported past started and
  // probed.
  for (int i = 0; i < 6000; ++i) {
    {
      std::lock_guard lock(recorder.mutex);
      if (recorder.of(1).size() > 2 && recorder.of(2).size() > 2) break;
    }
    std::this_thread::sleep_for(5ms);
  }
  stop.request_stop();
  run.wait();
  EXPECT_TRUE(recorder.summary.stopped);
  EXPECT_EQ(recorder.summary.canceled, 2);
  // Only the two slow files got a job; "never.avi" was never started.
  EXPECT_EQ(recorder.specs.size(), 2u) << "a file started after the stop";
  EXPECT_TRUE(recorder.of(3).empty());
  // The run's stop source reflects the stop requested through the source it was given.
  EXPECT_TRUE(run.stopSource().stop_requested());
}

TEST(RunTest, AJobWithoutAThreadFailsWithAnInternalCode) {
  Recorder recorder;
  qm::Run run(Settings(1), recorder.events(), {},
              [](JobSpec, JobCallbacks, std::stop_token) { return std::unique_ptr<Job>(); });
  run.add(1, "/in/a.avi");
  run.start();
  run.wait();
  ASSERT_EQ(recorder.results.count(1), 1u);
  EXPECT_EQ(recorder.results[1].outcome, Outcome::Failed);
  EXPECT_EQ(recorder.results[1].failure, FailureCode::Internal);
  EXPECT_FALSE(recorder.results[1].detail.empty());
}

TEST(RunTest, AFileAddedDuringTheRunJoinsIt) {
  Recorder recorder;
  std::atomic<bool> release{false};
  // File 1 is held until the test releases it, so file 2 is added while the run is under way.
  const Script waits = [&](const JobSpec& spec, const JobCallbacks& callbacks, std::stop_token) {
    while (!release.load()) std::this_thread::sleep_for(1ms);
    Play(spec, callbacks, {});
  };
  qm::Run run(Settings(1), recorder.events(), {}, recorder.starter(waits));
  run.add(1, "/in/a.avi");
  run.start();
  EXPECT_EQ(run.add(2, "/in/a.mkv"), "a-2.mp4");
  release = true;
  run.wait();
  EXPECT_EQ(recorder.summary.completed, 2);
  ASSERT_EQ(recorder.specs.size(), 2u);
  EXPECT_EQ(recorder.specs[1].outputPath, "/videos/out/100MNV01/a-2.mp4");
}

// The files converting together as one report: the lowest pass, the mean percent, their
// frames per second together, the time until the last of them ends (unknown while one's is).
TEST(RunTest, RunningFilesCombineIntoOneReport) {
  struct Reported {
    int percent, pass, passes;
    double fps;
    int64_t leftHns;
  };
  struct Case {
    Reported a, b;
    int percent, pass, passes;
    double fps;
    int64_t leftHns;
    // The first case is percent (80 + 20) / 2 = 50, fps 100 + 60 = 160, and the longer time left;
    // runningPercent is 80 and 10 (pass 1 of 2 at 20) averaged to 45. In the second, one unknown
    // time makes the whole -1 and (80 + 1) / 2 rounds down to 40.
    int runningPercent;
  } cases[] = {
      {{80, 1, 1, 100, 100'000'000},
       {20, 1, 2, 60, 2'000'000'000},
       50,
       1,
       2,
       160,
       2'000'000'000,
       45},
      {{80, 1, 1, 100, 100'000'000}, {1, 1, 1, 0, -1}, 40, 1, 1, 100, -1, 40},
  };
  for (const Case& c : cases) {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<RunProgress> seen;
    std::atomic<int> reported{0};
    RunEvents events;
    events.onRunProgress = [&](const RunProgress& p) {
      std::lock_guard lock(mutex);
      seen.push_back(p);
      arrived.notify_all();
    };
    const Script report = [&](const JobSpec& spec, const JobCallbacks& callbacks,
                              std::stop_token stop) {
      // The input path decides which of the two scripted reports this job sends.
      const Reported& r = spec.inputPath == "/in/a.avi" ? c.a : c.b;
      ProgressReport p;
      p.percent = r.percent;
      p.pass = r.pass;
      p.passes = r.passes;
      p.framesPerSecond = r.fps;
      p.timeLeftHns = r.leftHns;
      callbacks.onProgress(p);
      ++reported;
      while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
      callbacks.onFinished(Ended(Outcome::Canceled));
    };
    Recorder recorder;
    qm::Run run(Settings(2), events, {}, recorder.starter(report));
    run.add(1, "/in/a.avi");
    run.add(2, "/in/b.avi");
    run.start();
    {
      std::unique_lock lock(mutex);
      // Earlier reports may come while only one job is running or has reported, so this waits for
      // one showing both.
      ASSERT_TRUE(arrived.wait_for(lock, 30s, [&] {
        return !seen.empty() && seen.back().filesRunning == 2 &&
               seen.back().running.percent == c.percent;
      }));
      const RunProgress& p = seen.back();
      EXPECT_EQ(p.running.pass, c.pass);
      EXPECT_EQ(p.running.passes, c.passes);
      EXPECT_DOUBLE_EQ(p.running.framesPerSecond, c.fps);
      EXPECT_EQ(p.running.timeLeftHns, c.leftHns);
      EXPECT_EQ(p.runningPercent, c.runningPercent);
      EXPECT_EQ(p.runPercent, c.runningPercent);  // nothing done, nothing waiting
    }
    // Ends the held jobs, so the run can be destroyed at the end of this pass through the loop.
    run.requestStop();
  }
}

TEST(RunTest, JobPercentFillsTheFirstHalfWithTheFirstOfTwoPasses) {
  ProgressReport r;
  r.passes = 2;
  r.pass = 1;
  r.percent = 50;
  // Half of pass 1 of 2 is a quarter of the job; half of pass 2 is 50 + 25 = 75.
  EXPECT_EQ(JobPercentOf(r), 25);
  r.pass = 2;
  EXPECT_EQ(JobPercentOf(r), 75);
  r.passes = 1;
  r.pass = 1;
  r.percent = 120;
  // A percent past 100 is held at 99.
  EXPECT_EQ(JobPercentOf(r), 99);
}

}  // namespace
}  // namespace qm
