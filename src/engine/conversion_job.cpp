// Opening and closing a job's source.
#include "engine/conversion_job.h"

namespace qm {

bool OpenJobSource(ConversionJob& job, const std::string& inputPath) {
  if (!job.components) job.components = &RealComponentFactory();
  job.inputPath = inputPath;
  job.source = job.components->createMediaSource();
  if (!job.source) {
    job.failureReason = "no decoder is available for the input";
    return false;
  }
  job.source->setOptions(job.sourceOptions);
  job.source->setStopToken(job.stop);
  const bool opened = job.source->open(inputPath.c_str());
  const char* note = job.source->note();
  job.sourceNote = note != nullptr ? note : "";
  job.hasVideo = job.source->hasVideo() ? 1 : 0;
  job.hasAudio = job.source->hasAudio() ? 1 : 0;
  if (!opened) {
    const char* why = job.source->lastError();
    job.failureReason = (why && *why) ? why : "the input cannot be opened as a movie";
    return false;
  }
  if (!job.hasVideo) {
    job.failureReason = "no picture stream in the input";
    return false;
  }
  if (!job.hasAudio) {
    job.failureReason = "no sound stream in the input";
    return false;
  }
  return true;
}

void CloseJobSource(ConversionJob& job) {
  job.outputFile.reset();
  if (job.source) {
    job.source->close();
    job.source.reset();
  }
  job.hasVideo = 0;
  job.hasAudio = 0;
}

}  // namespace qm
