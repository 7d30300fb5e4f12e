#include "ui/job_runner.h"

namespace qm {
namespace {

class EngineJobRunner : public JobRunner {
 public:
  std::unique_ptr<ConversionJob> Start(const ConversionSettings& settings,
                                       const std::string& inputPath, const std::string& outputPath,
                                       ProgressSink& sink, std::string& reason) override {
    return StartJob(settings, inputPath, outputPath, sink, reason);
  }
  void Stop(ConversionJob& job) override { StopWorker(job); }
};

}  // namespace

std::unique_ptr<JobRunner> MakeEngineJobRunner() {
  return std::make_unique<EngineJobRunner>();
}

}  // namespace qm
