// Opening and closing a job's source, and the window's runner until it moves onto engine.h.
#include "engine/conversion_job.h"

#include <unistd.h>

#include <system_error>

#include "engine/job_derivation.h"
#include "engine/movie_title.h"
#include "engine/output_names.h"

namespace qm {

bool OpenJobSource(ConversionJob& job, const std::string& inputPath) {
  if (!job.components) job.components = &realComponents();
  job.inputPath = inputPath;
  job.source = job.components->createMediaSource();
  if (!job.source) {
    job.failureReason = "no decoder is available for the input";
    return false;
  }
  job.source->SetOptions(job.sourceOptions);
  job.source->SetStopToken(job.stop);
  const bool opened = job.source->Open(inputPath.c_str());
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
    job.source->Close();
    job.source.reset();
  }
  job.hasVideo = 0;
  job.hasAudio = 0;
}

namespace {

// The old protocol's calls around one worker run.
void RunForSink(ConversionJob& job) {
  job.stop = job.sinkStop.get_token();
  job.onProgress = [&job](int percent, int passesLeft) {
    if (job.progressSink->OnProgress(percent, passesLeft) == 0) job.sinkStop.request_stop();
  };
  const WorkerEnd end = RunConversionWorker(job);
  if (end.outcome == Outcome::Completed) {
    job.progressSink->OnProgress(100, end.passesLeft);
  } else if (end.outcome == Outcome::Failed) {
    job.failureReason = end.reason;
    job.progressSink->OnProgress(-1, end.passesLeft);
  }
  // A canceled job has had its answer: the progress call that returned 0.
}

}  // namespace

int StartWorker(const std::string& outputPath, ConversionJob& job, ProgressSink& sink) {
  ClaimedOutput claimed;
  if (!ClaimOutputFile(outputPath, claimed, job.failureReason)) return -1;
  job.outputPath = claimed.path;
  job.outputFile = std::move(claimed.file);
  job.progressSink = &sink;
  try {
    job.thread = std::thread([&job] { RunForSink(job); });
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
  CloseJobSource(job);
}

std::unique_ptr<ConversionJob> StartJob(const ConversionSettings& settings,
                                        const std::string& inputPath, const std::string& outputPath,
                                        ProgressSink& sink, std::string& reason,
                                        ComponentFactory& components,
                                        const std::string& requestedTitle) {
  const JobSpec spec = MakeJobSpec(settings, inputPath, outputPath, requestedTitle);
  auto job = std::make_unique<ConversionJob>();
  job->components = &components;
  job->sourceOptions = spec.source;
  if (!OpenJobSource(*job, inputPath)) {
    reason = job->failureReason;
    StopWorker(*job);
    return nullptr;
  }
  job->videoFormat = ToInt(spec.codec);
  job->video = spec.video;
  job->audio = spec.audio;
  job->movie.title = ChooseMovieTitle(spec.title, job->source->title(), inputPath);
  if (StartWorker(outputPath, *job, sink) != 0) {
    reason = job->failureReason;
    StopWorker(*job);
    return nullptr;
  }
  return job;
}

}  // namespace qm
