// One file being converted, and the operations that start, run and stop its worker.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "engine/component_factory.h"
#include "engine/job_params.h"
#include "mp4/mp4_writer.h"
#include "source/media_source.h"

namespace qm {

struct ConversionSettings;

// Implemented by the front ends. Called on the worker thread: it may only read shared
// state and post to its own thread, never touch widgets.
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  // percent 0..99 while frames are produced (return 0 to stop the job), then exactly one
  // final call: 100 = completed, -1 = failed. A job stopped by a 0 answer makes no
  // further call. passesLeft counts the passes still to run, the current one included.
  virtual int OnProgress(int percent, int passesLeft) = 0;
};

// Created, filled and destroyed on the thread that starts jobs; read by the worker thread
// while it runs (no lock needed: nobody else touches it until the final report).
struct ConversionJob {
  // The movie's path as claimed by StartWorker: the requested one, or clip-2.mp4 ... when
  // that name was taken. Front ends show and print this one.
  std::string outputPath;
  // The claimed file, created empty; the worker's movie pass writes into it. A job that
  // ends without a playable movie removes it again.
  FilePtr outputFile;
  std::unique_ptr<MediaSource> source;
  SourceOptions sourceOptions;  // handed to the source before it opens
  // What the source could not do as asked (a missing audio language...); set on open.
  std::string sourceNote;
  ProgressSink* progressSink = nullptr;
  VideoCodec codec = VideoCodec::Mpeg4;
  VideoJobParams video;
  AudioJobParams audio;
  MovieJobParams movie;
  std::thread thread;
  int32_t hasVideo = 0;
  int32_t hasAudio = 0;
  ComponentFactory* components = nullptr;
  // Why the job failed, in words a user can act on ("no sound stream", "disk full", ...);
  // written by the worker before its final report, read after StopWorker.
  std::string failureReason;
  // What the job changed from the settings so that the PSP can play the movie ("the frame
  // rate 120 fps is more than ..."); empty when nothing. Written by the worker before its
  // first progress report, read after StopWorker.
  std::string note;
};

// 0 when the source opened with both a video and an audio stream, else -1 (the source
// stays in the job so that StopWorker closes it; failureReason says why).
int OpenJobSource(ConversionJob& job, const std::string& inputPath);
// Claims the output file (see ClaimOutputFile) and starts the worker thread. 0 when it
// runs; -1 when the file could not be created or the thread not started (failureReason).
int StartWorker(const std::string& outputPath, ConversionJob& job, ProgressSink& sink);
// Joins the worker (no time limit), then closes and destroys the source.
void StopWorker(ConversionJob& job);
// The worker thread's routine; reports exactly one outcome to the sink.
int ConversionWorker(ConversionJob& job);

// Makes a job from the current settings, opens the input and starts the worker. The movie
// is titled requestedTitle, else as ChooseMovieTitle finds. Returns the running job, or
// nullptr when the file could not be started (reason says why).
std::unique_ptr<ConversionJob> StartJob(const ConversionSettings& settings,
                                        const std::string& inputPath, const std::string& outputPath,
                                        ProgressSink& sink, std::string& reason,
                                        ComponentFactory& components = realComponents(),
                                        const std::string& requestedTitle = {});

}  // namespace qm
