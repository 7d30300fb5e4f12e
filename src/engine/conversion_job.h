// One file being converted, as the engine's own code sees it: the state its worker reads and
// the internal ways to start a job (tests give their own components). Front ends use
// engine/engine.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "decode/media_source.h"
#include "engine/component_factory.h"
#include "engine/engine.h"
#include "engine/job_failure.h"
#include "mp4/mp4_writer.h"

namespace qm {

// Created and filled before the worker runs, then read and written by the worker's thread
// alone until it has returned.
struct ConversionJob {
  std::string inputPath;
  // The movie's path as claimed: the requested one, or clip-2.mp4 ... when that name was
  // taken. Front ends show and print this one.
  std::string outputPath;
  // The claimed file, created empty; the worker's movie pass writes into it. A job that
  // ends without a playable movie removes it again.
  FilePtr outputFile;
  std::unique_ptr<MediaSource> source;
  SourceOptions sourceOptions;  // handed to the source before it opens
  // What the source could not do as asked (a missing audio language...); set on open.
  std::string sourceNote;
  VideoCodec codec = VideoCodec::Mpeg4;
  VideoSpec video;
  AudioSpec audio;
  std::string movieTitle;  // UTF-8, exactly as the movie stores it
  int32_t hasVideo = 0;
  int32_t hasAudio = 0;
  ComponentFactory* components = nullptr;
  // Asked to stop: every loop of the worker and every wait of the source ends soon after.
  std::stop_token stop;
  // On the worker's thread, per frame or chunk made: percent 0..99 of the current pass.
  std::function<void(int percent, int passesLeft)> onProgress;
  // On the worker's thread, once its set-up has fixed the movie's frame rate and `note`,
  // before the first pass.
  std::function<void(Rational frameRate)> onPlanned;
  // Why the job could not start: set by OpenJobSource.
  JobFailure failure;
  // What the job changed from the settings so that the PSP can play the movie ("the frame
  // rate 120 fps is more than ..."); empty when nothing. Written before onPlanned.
  std::string note;
};

// How the worker ended.
struct WorkerEnd {
  Outcome outcome = Outcome::Failed;
  JobFailure failure;      // Failed: why
  bool movieKept = false;  // a movie with its index is on disk at job.outputPath
  int passesLeft = 1;      // where it stopped; at least 1
};

// Hands the stop token to a new source and opens the input. True when the source opened
// with both a video and an audio stream; otherwise the source stays in the job so that
// CloseJobSource closes it, and `failure` says why.
bool OpenJobSource(ConversionJob& job, const std::string& inputPath);
// Closes and destroys the source; safe when there is none.
void CloseJobSource(ConversionJob& job);
// Runs the whole worker on the calling thread.
WorkerEnd RunConversionWorker(ConversionJob& job);

// StartJob with the components given (tests give fakes); `components` must outlive the job.
std::unique_ptr<Job> StartJob(JobSpec spec, JobCallbacks callbacks, ComponentFactory& components,
                              std::stop_token stop = {});

}  // namespace qm
