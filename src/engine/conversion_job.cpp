// Opening, starting and stopping one job; called on the thread that runs the queue.
#include "engine/conversion_job.h"

#include <unistd.h>

#include <system_error>

#include "engine/job_derivation.h"
#include "engine/movie_title.h"
#include "engine/output_names.h"

namespace qm {

int OpenJobSource(ConversionJob& job, const std::string& inputPath) {
  if (!job.components) job.components = &realComponents();
  job.source = job.components->createMediaSource();
  if (!job.source) {
    job.failureReason = "no decoder is available for the input";
    return -1;
  }
  job.source->SetOptions(job.sourceOptions);
  const bool opened = job.source->Open(inputPath.c_str());
  const char* note = job.source->note();
  job.sourceNote = note != nullptr ? note : "";
  job.hasVideo = job.source->hasVideo() ? 1 : 0;
  job.hasAudio = job.source->hasAudio() ? 1 : 0;
  if (!opened) {
    const char* why = job.source->lastError();
    job.failureReason = (why && *why) ? why : "the input cannot be opened as a movie";
    return -1;
  }
  if (!job.hasVideo) {
    job.failureReason = "no picture stream in the input";
    return -1;
  }
  if (!job.hasAudio) {
    job.failureReason = "no sound stream in the input";
    return -1;
  }
  return 0;
}

int StartWorker(const std::string& outputPath, ConversionJob& job, ProgressSink& sink) {
  ClaimedOutput claimed;
  if (!ClaimOutputFile(outputPath, claimed, job.failureReason)) return -1;
  job.outputPath = claimed.path;
  job.outputFile = std::move(claimed.file);
  job.progressSink = &sink;
  try {
    job.thread = std::thread([&job] { ConversionWorker(job); });
  } catch (const std::system_error&) {
    job.failureReason = "the conversion thread could not be started";
    job.outputFile.reset();
    unlink(job.outputPath.c_str());
    return -1;
  }
  return 0;
}

void StopWorker(ConversionJob& job) {
  if (job.thread.joinable()) job.thread.join();
  job.outputFile.reset();
  if (job.source) {
    job.source->Close();
    job.source.reset();
  }
  job.hasVideo = 0;
  job.hasAudio = 0;
}

std::unique_ptr<ConversionJob> StartJob(const ConversionSettings& settings,
                                        const std::string& inputPath, const std::string& outputPath,
                                        ProgressSink& sink, std::string& reason,
                                        ComponentFactory& components,
                                        const std::string& requestedTitle) {
  const DerivedJob derived = DeriveJobParams(settings);
  auto job = std::make_unique<ConversionJob>();
  job->components = &components;
  job->sourceOptions = derived.source;
  if (OpenJobSource(*job, inputPath) != 0) {
    reason = job->failureReason;
    StopWorker(*job);
    return nullptr;
  }
  job->codec = derived.codec;
  job->video = derived.video;
  job->audio = derived.audio;
  job->movie.title = ChooseMovieTitle(requestedTitle, job->source->title(), inputPath);
  if (StartWorker(outputPath, *job, sink) != 0) {
    reason = job->failureReason;
    StopWorker(*job);
    return nullptr;
  }
  return job;
}

}  // namespace qm
