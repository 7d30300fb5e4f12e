// One file being converted, as the engine's own code sees it: the state its worker reads and
// the internal ways to start a job (tests give their own components). Front ends use
// engine/engine.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>

#include "engine/component_factory.h"
#include "engine/engine.h"
#include "engine/job_params.h"
#include "mp4/mp4_writer.h"
#include "source/media_source.h"

namespace qm {

struct ConversionSettings;

// The window's runner still speaks this until it moves onto engine.h: percent 0..99 while
// frames are produced (return 0 to stop the job), then exactly one final call: 100 =
// completed, -1 = failed. A job stopped by a 0 answer makes no further call. passesLeft
// counts the passes still to run, the current one included.
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  virtual int OnProgress(int percent, int passesLeft) = 0;
};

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
  int32_t videoFormat = kVideoFormatMpeg4;
  VideoJobParams video;
  AudioJobParams audio;
  MovieJobParams movie;
  int32_t hasVideo = 0;
  int32_t hasAudio = 0;
  ComponentFactory* components = nullptr;
  // Asked to stop: every loop of the worker and every wait of the source ends soon after.
  std::stop_token stop;
  // On the worker's thread, per frame or chunk made: percent 0..99 of the current pass.
  std::function<void(int percent, int passesLeft)> onProgress;
  // On the worker's thread, once its set-up has fixed the movie's frame rate and `note`,
  // before the first pass.
  std::function<void(double framesPerSecond)> onPlanned;
  // Why the job failed, in words a user can act on ("no sound stream", "disk full", ...).
  std::string failureReason;
  // What the job changed from the settings so that the PSP can play the movie ("the frame
  // rate 120 fps is more than ..."); empty when nothing. Written before onPlanned.
  std::string note;

  // The window's runner only: its worker thread, its sink and the stop its 0 answer asks.
  ProgressSink* progressSink = nullptr;
  std::stop_source sinkStop;
  std::thread thread;
};

// How the worker ended.
struct WorkerEnd {
  Outcome outcome = Outcome::Failed;
  std::string reason;      // Failed: why
  bool movieKept = false;  // a movie with its index is on disk at job.outputPath
  int passesLeft = 1;      // where it stopped; at least 1
};

// Hands the stop token to a new source and opens the input. True when the source opened
// with both a video and an audio stream; otherwise the source stays in the job so that
// CloseJobSource closes it, and failureReason says why.
bool OpenJobSource(ConversionJob& job, const std::string& inputPath);
// Closes and destroys the source; safe when there is none.
void CloseJobSource(ConversionJob& job);
// Runs the whole worker on the calling thread.
WorkerEnd RunConversionWorker(ConversionJob& job);

// StartJob with the components given (tests give fakes); `components` must outlive the job.
std::unique_ptr<Job> StartJob(JobSpec spec, JobCallbacks callbacks, ComponentFactory& components);

// --- The window's runner, until it moves onto engine.h.

// Claims the output file (see ClaimOutputFile) and starts the worker thread. 0 when it
// runs; -1 when the file could not be created or the thread not started (failureReason).
int StartWorker(const std::string& outputPath, ConversionJob& job, ProgressSink& sink);
// Joins the worker (no time limit), then closes and destroys the source.
void StopWorker(ConversionJob& job);
// Makes a job from the current settings, opens the input and starts the worker. The movie
// is titled requestedTitle, else as ChooseMovieTitle finds. Returns the running job, or
// nullptr when the file could not be started (reason says why).
std::unique_ptr<ConversionJob> StartJob(const ConversionSettings& settings,
                                        const std::string& inputPath, const std::string& outputPath,
                                        ProgressSink& sink, std::string& reason,
                                        ComponentFactory& components = realComponents(),
                                        const std::string& requestedTitle = {});

}  // namespace qm
