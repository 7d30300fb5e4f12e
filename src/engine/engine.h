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
#include <vector>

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

// A subtitles choice naming a file that cannot be read now (a choice stored in the
// settings outlives its file) would fail every file of a run. Such a choice becomes "off",
// and the words returned say so, for the front end to tell once per run ("the subtitle
// file /films/a.srt is not there; the files are converted without subtitles"). Empty, and
// the choice unchanged, when it names no file or a readable one.
std::string DropMissingSubtitleFile(std::string& subtitles);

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
  // A name no later movie may take (one kept from an earlier run).
  void reserve(const std::string& movieName);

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

// One frame of an input as the movie will show it.
struct PreviewFrame {
  int32_t width = 0;  // the movie's picture size
  int32_t height = 0;
  std::vector<uint8_t> rgb;  // width x height pixels of R, G, B bytes, top row first
  int64_t timeHns = 0;       // where the frame stands in the input
  int64_t durationHns = 0;   // the input's length; 0 = unknown
  // Why there is no picture, in words for the user ("canceled" after a stop); empty when
  // there is one.
  std::string problem;
};

// Renders the frame on screen at `timeHns` of spec.inputPath through the conversion's own
// picture path: decoded with the same picture fixes (turned upright, deinterlaced,
// subtitles burnt in), then scaled, letterboxed and flipped by the frame converter as the
// job of `spec` would. Only spec.inputPath, spec.codec, spec.video and spec.source count.
// Blocking: it opens, seeks and decodes the file on the calling thread, so a window calls
// it from a thread of its own, never from its own thread. Any number may run at once,
// each with its own reader. A stop requested through `stop` ends it within a fraction of a
// second with the problem "canceled".
PreviewFrame RenderPreviewFrame(const JobSpec& spec, int64_t timeHns, std::stop_token stop = {});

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

// ---------------------------------------------------------------------------------------
// A run: the files of a queue converted in their order, up to the settings' number at
// once, under one stop. Both front ends drive their files through it.

// The front end's own name for a file of a run; stable while the file is queued (a row
// that moves keeps it).
using FileId = uint64_t;

// How a file ended, and what its job found before (when it got that far).
struct FileResult : JobResult {
  bool probed = false;  // the input opened; `probe` holds what was found
  ProbeReport probe;
};

// The whole run as one.
struct RunProgress {
  int filesDone = 0;  // ended, whatever their outcome
  int filesRunning = 0;
  int filesWaiting = 0;
  int runPercent = 0;  // of every file of the run together, 0..100
  // The files converting now as one report: the lowest pass, the mean percent, their
  // frames per second together, the time until the last of them ends.
  ProgressReport running;
  int runningPercent = 0;  // the running files' mean share of their whole jobs, 0..100
};

struct RunSummary {
  int completed = 0;
  int canceled = 0;
  int failed = 0;
  int failedUnopened = 0;  // failed before their input was probed
  int probed = 0;          // files whose input opened
  bool stopped = false;    // a stop was asked for
};

// Every event runs on the run's own thread, one at a time, never on a thread that called
// the run. An event may read, copy and post to its own thread (a queued call, a write to a
// pipe), and may call add() and requestStop(); it must not touch widgets, wait for another
// thread, or call wait().
struct RunEvents {
  // The file's job has started on `outputPath` (the name asked for; onProbed gives the one
  // claimed).
  std::function<void(FileId, const std::string& outputPath)> onStarted;
  std::function<void(FileId, const ProbeReport&)> onProbed;
  // A new percent or pass of the file, or a second gone by.
  std::function<void(FileId, const ProgressReport&)> onProgress;
  // After each file's progress report and after each file's end.
  std::function<void(const RunProgress&)> onRunProgress;
  std::function<void(FileId, const FileResult&)> onFinished;
  // Once, the run's last event: every started file has ended, and no other will start.
  std::function<void(const RunSummary&)> onEnded;
};

// How a run starts each file (StartJob, unless a test scripts its own jobs).
using JobStarter =
    std::function<std::unique_ptr<Job>(JobSpec spec, JobCallbacks callbacks, std::stop_token)>;

// The share of a whole job a report stands for: with two passes, the first fills the first
// half. 0..99.
int JobPercentOf(const ProgressReport& report);

class Run {
 public:
  // `settings` make each file's job when it starts, and say how many files run at once.
  // `stop` is the run's stop (default: one of its own): asked, it cancels the running
  // files, which keep their partial movies, and starts no other.
  Run(const ConversionSettings& settings, RunEvents events, std::stop_source stop = {},
      JobStarter startJob = {});
  // Asks a stop of a run still going and waits for its end.
  ~Run();
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // Appends a file and names its movie: the input's name with ".mp4", numbered (clip-2.mp4
  // ...) when a file of the run before it or a reserved name has that name. Returns the
  // movie's file name. A file added during the run joins it; after the run has ended, the
  // file is refused and the name is empty.
  std::string add(FileId id, const std::string& inputPath, const std::string& title = {});
  // A movie name no file of the run may take (a movie kept from an earlier run).
  void reserveName(const std::string& movieName);
  // The settings for the files that start from now on.
  void setSettings(const ConversionSettings& settings);

  // Starts converting on the run's own thread; returns at once.
  void start();
  // Any thread.
  void requestStop();
  std::stop_source stopSource() const;
  // Blocks until onEnded has returned (at once when the run never started). Not from an
  // event.
  void wait();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace qm
