/*
 * Builds a conversion job on fake components and runs the worker synchronously, with the output
 * and $TMPDIR in one temporary folder. SetUp fixes a 16x16, 25 fps, 768 kbps video target with 128
 * kbps sound and installs a source rebuild policy that TearDown restores. Tests adjust
 * factory.script and job, then call Run, which opens the source, runs the worker, closes the
 * source and returns the single ending the sink saw.
 */
#include "worker_fixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

namespace qm::test {

void WorkerTest::SetUp() {
  folder = dir_.path();
  outputPath = dir_.file("movie.mp4");
  tmpdir_.emplace("TMPDIR", folder);
  CurrentSourceRebuildPolicy() = SourceRebuildPolicy{50, 0};

  factory.source.watchPath = outputPath;
  job.video.bitrateKbps = 768;
  job.video.width = 16;
  job.video.height = 16;
  job.video.frameRate = {25000, 1000};
  job.audio.bitrateKbps = 128;
}

void WorkerTest::TearDown() {
  tmpdir_.reset();
  CurrentSourceRebuildPolicy() = SourceRebuildPolicy{};
}

void WorkerTest::useOrdinarySource() {
  factory.script.durationHns = 20'000'000;
  factory.script.videoTimes = FrameTimes(50, 0, 400'000);
  factory.script.audioChunks = AudioChunks(factory.script.audioType, 20, 0, 1'000'000);
}

Ending WorkerTest::Run() {
  job.components = &factory;
  sink.attach(job);
  EXPECT_TRUE(OpenJobSource(job, "input.avi")) << job.failure.reason;
  job.outputPath = outputPath;
  const WorkerEnd end = RunConversionWorker(job);
  // Only a Failed outcome carries a failure to copy; tests read job.failure afterwards.
  if (end.outcome == Outcome::Failed) job.failure = end.failure;
  CloseJobSource(job);
  sink.finish(end);
  const Ending ending = sink.ending();
  EXPECT_NE(ending, Ending::None) << "no outcome reported";
  EXPECT_NE(ending, Ending::Several) << "more than one outcome, or calls after it";
  return ending;
}

bool WorkerTest::exists(const std::string& path) const {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> WorkerTest::folderEntries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool WorkerTest::outputExists() const {
  return exists(outputPath);
}

}  // namespace qm::test
