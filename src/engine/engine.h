// The conversion engine as the front ends see it: one job per input file, started from a
// JobSpec with three callbacks, running on a thread of its own from the moment it starts.
// The front ends include this header and nothing else of the engine.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <stop_token>
#include <string>

#include "decode/source_options.h"
#include "settings/movie_spec.h"
#include "settings/rational.h"
#include "settings/video_codec.h"

namespace qm {

struct ConversionSettings;

// Everything a job needs, fixed before it starts.
struct JobSpec {
  std::string inputPath;
  // The movie wanted. The job claims this name, or clip-2.mp4, clip-3.mp4 ... when a file
  // of that name exists or another job claimed it first; ProbeReport gives the one taken.
  std::string outputPath;
  // The movie's title; empty: the input's own title tag, else its file name.
  std::string title;
  VideoCodec codec = VideoCodec::Mpeg4;
  VideoSpec video;
  AudioSpec audio;
  SourceOptions source;
};

// The one way from the settings to a job.
JobSpec MakeJobSpec(const ConversionSettings& settings, const std::string& inputPath,
                    const std::string& outputPath, const std::string& title = {});

// The settings' output folder + the codec's subfolder + `outputName`.
std::string OutputPathFor(const ConversionSettings& settings, const std::string& outputName);

// The input's file name with its last extension replaced by ".mp4" ("clip.avi" and "clip"
// both give "clip.mp4").
std::string MovieNameFor(const std::string& inputFileName);

// `name`, or name with -2, -3 ... before its ".mp4", whichever no earlier movie of the run
// has taken. Names are compared without regard to (ASCII) case, since the output folder
// may lie on a FAT volume. `taken` holds lower-case names.
std::string FreeMovieName(const std::string& name, const std::set<std::string>& taken);

std::string LowerCaseName(std::string name);

// Names the inputs of one run in order: the first clip.avi gets clip.mp4, a later clip.mkv
// clip-2.mp4, so that no movie of the run overwrites another. Jobs running at the same time
// still never share a file: each claims its own (see JobSpec::outputPath).
class OutputNamer {
 public:
  std::string next(const std::string& inputPath);

 private:
  std::set<std::string> taken_;  // lower case
};

// What a file holds, for the details a front end shows of a queued file.
struct InputFacts {
  bool readable = false;
  std::string problem;      // why not, when not readable
  int64_t durationHns = 0;  // 0 = unknown
  int32_t width = 0;
  int32_t height = 0;
  double framesPerSecond = 0;  // 0 = unknown
};

// Opens the file with the conversion's own reader and closes it again, on the calling
// thread: it waits for the disk, so not on a thread that must stay responsive. What is not
// a plain file (a named pipe would wait for a writer) is refused without being opened.
InputFacts ReadInputFacts(const std::string& path);

// What the job found in its input and decided, once the input is open and the movie file
// claimed, before the first progress report.
struct ProbeReport {
  std::string outputPath;   // the movie's path as claimed
  std::string title;        // the title the movie carries
  int64_t durationHns = 0;  // of the input; 0 = unknown
  Rational frameRate;       // of the movie; 0/0 = unknown
  // What the input could not give as asked (a missing audio language...) and what was
  // changed so that the PSP plays the movie (a frame rate above the PSP's); empty: nothing.
  std::string note;
};

struct ProgressReport {
  int percent = 0;  // 0..99 of the pass now running
  int pass = 1;     // 1-based pass now running
  int passes = 1;
  double framesPerSecond = 0;  // movie frames made per second of wall time; 0 = not known yet
  int64_t timeLeftHns = -1;    // until the job ends; -1 = not known yet
  std::string currentFile;     // the input's path
};

enum class Outcome { Completed, Canceled, Failed };

const char* OutcomeText(Outcome outcome);  // "Completed", "Canceled", "Failed"

// What kind of failure ended a file. A file canceled by the user did not fail: its outcome
// is Canceled and its code None.
enum class FailureCode {
  None,
  InputUnreadable,    // cannot be opened, or is not a movie the reader knows
  NoPicture,          // no picture stream, or one that delivers no picture
  NoSound,            // no sound stream, or one that delivers no sound
  InputUnsupported,   // a picture or sound the conversion cannot take as it is
  OutputNotWritable,  // the movie cannot be created or written in its folder
  DiskFull,           // the disk (or the quota) holding the movie is full
  EncoderRefused,     // an encoder would not work with these settings
  OutOfMemory,
  Internal,  // a fault of the program itself
};

// The code's own short text, for a column of the window ("cannot be read", "no sound",
// "disk full" ...); "" for None.
const char* FailureText(FailureCode code);

struct JobResult {
  Outcome outcome = Outcome::Failed;
  FailureCode failure = FailureCode::None;  // Failed: which kind; None otherwise
  // Failed: why, in plain words for a person ("the file has no sound stream", "the disk
  // holding the movie is full"); empty otherwise.
  std::string reason;
  // Failed: for a log, what stood behind the reason - the step, the library's own words
  // and error code, the file; never empty for a failure, empty otherwise.
  std::string detail;
  // The movie kept on disk: Completed, or Canceled with a playable partial movie; empty
  // when no movie was kept.
  std::string outputPath;
};

// Every callback runs on the job's own thread, never on the thread that started it. A
// callback may read, copy and post to its own thread (a queued signal, a write to a pipe);
// it must not touch widgets nor wait for the starting thread, and must not call the job's
// wait(). cancel() is allowed.
struct JobCallbacks {
  std::function<void(const ProbeReport&)> onProbed;       // at most once, before any progress
  std::function<void(const ProgressReport&)> onProgress;  // while frames are made
  std::function<void(const JobResult&)> onFinished;       // exactly once, the job's last call
};

class Job {
 public:
  virtual ~Job() = default;  // a job still running is canceled and waited for
  // Any thread, returns at once: the job stops within half a second, finishes the partial
  // movie and reports Outcome::Canceled (a job that already finished is not changed).
  virtual void cancel() = 0;
  // Blocks until onFinished has returned. Not from the callbacks.
  virtual void wait() = 0;
};

// Starts the job on a new thread and returns at once: the input is opened and probed on
// that thread. A stop asked of `stop` cancels the job as cancel() does. nullptr, and no
// callback ever called, only when no thread could be made.
std::unique_ptr<Job> StartJob(JobSpec spec, JobCallbacks callbacks, std::stop_token stop = {});

}  // namespace qm
