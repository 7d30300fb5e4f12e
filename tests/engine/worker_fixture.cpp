#include "worker_fixture.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

namespace qm::test {

void WorkerTest::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qm-worker-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  folder = pattern;
  outputPath = folder + "/movie.mp4";
  if (const char* old = std::getenv("TMPDIR")) {
    hadTmpdir_ = true;
    savedTmpdir_ = old;
  }
  setenv("TMPDIR", folder.c_str(), 1);
  sourceRebuildPolicy() = SourceRebuildPolicy{50, 0};

  factory.source.watchPath = outputPath;
  job.video.bitrateKbps = 768;
  job.video.width = 16;
  job.video.height = 16;
  job.video.fpsNum = 25000;
  job.video.fpsDen = 1000;
  job.audio.bitrateKbps = 128;
}

void WorkerTest::TearDown() {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  if (hadTmpdir_) {
    setenv("TMPDIR", savedTmpdir_.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  sourceRebuildPolicy() = SourceRebuildPolicy{};
}

void WorkerTest::UseOrdinarySource() {
  factory.script.durationHns = 20'000'000;
  factory.script.videoTimes = FrameTimes(50, 0, 400'000);
  factory.script.audioChunks = AudioChunks(factory.script.audioType, 20, 0, 1'000'000);
}

Ending WorkerTest::Run() {
  job.components = &factory;
  EXPECT_EQ(OpenJobSource(job, "input.avi"), 0) << job.failureReason;
  job.progressSink = &sink;
  job.outputPath = outputPath;
  ConversionWorker(job);
  StopWorker(job);
  const Ending ending = sink.ending();
  EXPECT_NE(ending, Ending::None) << "no outcome reported";
  EXPECT_NE(ending, Ending::Several) << "more than one outcome, or calls after it";
  return ending;
}

bool WorkerTest::Exists(const std::string& path) const {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool WorkerTest::OutputExists() const {
  return Exists(outputPath);
}

}  // namespace qm::test
