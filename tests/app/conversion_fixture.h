// Shared set-up of the end-to-end tests: settings that write into a temporary folder, and
// one call that converts a file with the real components.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "settings/conversion_settings.h"
#include "support/media_fixtures.h"

namespace qm {

// One file's conversion: how its job ended, and what it found before.
using FileRun = FileResult;

// Converts one file with the real components and waits for it. A stop of `stop` cancels it
// as the window's Cancel does. onProgress runs on the job's thread.
inline FileRun ConvertFile(JobSpec spec,
                           const std::function<void(const ProgressReport&)>& onProgress = nullptr,
                           std::stop_token stop = {}) {
  FileRun run;
  JobCallbacks callbacks;
  callbacks.onProbed = [&run](const ProbeReport& probe) {
    run.probe = probe;
    run.probed = true;
  };
  callbacks.onProgress = onProgress;
  callbacks.onFinished = [&run](const JobResult& result) { static_cast<JobResult&>(run) = result; };
  std::unique_ptr<Job> job = StartJob(std::move(spec), std::move(callbacks), std::move(stop));
  EXPECT_NE(job, nullptr) << "no thread for the job";
  if (job) job->wait();
  return run;
}

}  // namespace qm

namespace qm::test {

inline ConversionSettings TestSettings(const TempDir& dir, int format) {
  ConversionSettings s;
  s.codec = VideoCodecFromInt(format);
  s.outputFolder = dir.path() + "/";
  return s;
}

inline FileRun Convert(const ConversionSettings& settings, const std::string& input,
                       const std::string& output) {
  return ConvertFile(MakeJobSpec(settings, input, output));
}

// The movie's first video stream is in `codec` with one of `profiles`, at `level`, and
// width x height pictures.
inline void ExpectVideoStream(const std::string& movie, const char* codec,
                              const std::vector<std::string>& profiles, const char* level,
                              const char* width, const char* height) {
  EXPECT_EQ(Probe(movie, "stream=codec_name", "v:0"), codec);
  const std::string profile = Probe(movie, "stream=profile", "v:0");
  EXPECT_NE(std::find(profiles.begin(), profiles.end(), profile), profiles.end()) << profile;
  EXPECT_EQ(Probe(movie, "stream=level", "v:0"), level);
  EXPECT_EQ(Probe(movie, "stream=width", "v:0"), width);
  EXPECT_EQ(Probe(movie, "stream=height", "v:0"), height);
}

inline double ToDouble(const std::string& text) {
  try {
    return std::stod(text);
  } catch (...) {
    return -1;
  }
}

}  // namespace qm::test
