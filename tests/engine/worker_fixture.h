// A job wired to fake components, its output in a temporary folder that is also $TMPDIR.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/conversion_job.h"
#include "engine/conversion_worker.h"
#include "support/media_fixtures.h"
#include "worker_fakes.h"

namespace qm::test {

using Ending = FakeSink::Ending;

class WorkerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Two seconds of 25 fps video and of 48 kHz stereo sound in 0.1 s chunks.
  void useOrdinarySource();
  // Opens the job's source, runs the worker on this thread, stops the job. Every run
  // must end in exactly one outcome.
  Ending Run();
  bool outputExists() const;
  bool exists(const std::string& path) const;
  // The names in `folder` (the output folder and $TMPDIR), sorted.
  std::vector<std::string> folderEntries() const;

  FakeFactory factory;
  FakeSink sink;
  ConversionJob job;
  std::string folder;
  std::string outputPath;

 private:
  TempDir dir_;
  std::optional<EnvVar> tmpdir_;
};

}  // namespace qm::test
