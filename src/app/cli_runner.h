// Converts one file to the end on the calling thread's behalf, for the command line.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "engine/component_factory.h"

namespace qm {

struct ConversionSettings;

enum class ConversionOutcome { Completed, Canceled, Failed };

const char* OutcomeText(ConversionOutcome outcome);  // "Completed", "Canceled", "Failed"

struct ConversionResult {
  ConversionOutcome outcome = ConversionOutcome::Failed;
  std::string reason;  // why it failed, when it did
  // The movie's path as the job claimed it (clip-2.mp4 when clip.mp4 existed); empty
  // when the file could not be started.
  std::string outputPath;
  std::string note;   // stream choices the file could not meet, and what was changed for the PSP
  std::string title;  // the movie's title; empty when the file could not be started
};

struct ProgressReport {
  int percent = 0;
  int pass = 1;  // 1-based pass now running
  int passCount = 1;
  double elapsedSeconds = 0;
  double framesPerSecond = 0;  // output frames per second of wall time, estimated
  double secondsLeft = -1;     // -1 = not known yet
};

// Called on the worker thread; it may only read and print.
using ProgressCallback = std::function<void(const ProgressReport&)>;

// Starts the job, waits for its one outcome and joins the worker. `outputPath` is the
// wanted name; the movie takes the next free one when a file of that name exists. Setting `cancel`
// stops the file the way the window's Cancel does: the partial movie is finished and kept.
// requestedTitle, when not empty, titles the movie instead of the source's own title.
ConversionResult ConvertFile(const ConversionSettings& settings, const std::string& inputPath,
                             const std::string& outputPath, const std::atomic<bool>& cancel,
                             const ProgressCallback& onProgress,
                             const std::string& requestedTitle = {},
                             ComponentFactory& components = realComponents());

}  // namespace qm
