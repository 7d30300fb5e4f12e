// How the window starts and stops one conversion job. The engine's StartJob/StopWorker
// stand behind the real runner; tests put a scripted worker in their place.
#pragma once

#include <memory>
#include <string>

#include "engine/conversion_job.h"
#include "settings/conversion_settings.h"

namespace qm {

class JobRunner {
 public:
  virtual ~JobRunner() = default;
  // Opens the input and starts the worker, which reports to sink. nullptr when the file
  // could not be started; reason then says why.
  virtual std::unique_ptr<ConversionJob> Start(const ConversionSettings& settings,
                                               const std::string& inputPath,
                                               const std::string& outputPath, ProgressSink& sink,
                                               std::string& reason) = 0;
  // Waits for the worker to end and closes the source.
  virtual void Stop(ConversionJob& job) = 0;
};

// The runner over the conversion engine.
std::unique_ptr<JobRunner> MakeEngineJobRunner();

}  // namespace qm
