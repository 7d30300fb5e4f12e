// The decoding front end of one input file, as the conversion worker sees it.
#pragma once

#include <climits>
#include <cstdint>
#include <stop_token>
#include <string>

#include "decode/capture_queue.h"
#include "decode/source_options.h"
#include "picture/media_types.h"
#include "settings/rational.h"

namespace qm {

// Threads: open(path), close() and stop() are called on the thread that starts the job; the
// worker thread calls everything else, including open(nullptr) between two passes.
constexpr int64_t kNoTimeHns = INT64_MIN;

// What kind of failure the last open had.
enum class SourceFailure {
  None,
  Unreadable,   // the file cannot be opened, or is not media the reader knows
  NoStreams,    // it holds no picture and no sound that can be decoded
  Unsupported,  // its picture cannot be prepared as asked (size, filters, subtitles)
  OutOfMemory,
  Internal,  // the reader itself failed (a thread could not be started ...)
};

// Why the last open failed.
struct SourceError {
  SourceFailure kind = SourceFailure::None;
  std::string reason;  // in words a user can act on, without the file's name
  std::string detail;  // the library's own words and code, and the file, for a log
};

// What a read of one stream gave.
enum class SampleRead {
  Sample,    // the sample is the caller's
  Ended,     // the stream is absent, has ended or failed
  Deferred,  // the stream has a sample, but not before the other stream is read
};

class MediaSource {
 public:
  virtual ~MediaSource() = default;

  // The user's choices of streams and picture fixes for every later open().
  virtual void setOptions(const SourceOptions& options) { (void)options; }

  // Once stop is requested, opening, probing and reading the file give up within a
  // fraction of a second (the streams end), also on a pipe that sends nothing.
  virtual void setStopToken(std::stop_token stop) { (void)stop; }

  // For every later open(): reading starts at the key frame at or before this time (100-ns
  // units from the file start) instead of at the start, where the file allows seeking.
  virtual void setStartTime(int64_t timeHns) { (void)timeHns; }

  // Builds and starts decoding `path`; nullptr rebuilds on the same file from its start.
  // True when running with at least one stream connected.
  virtual bool open(const char* path) = 0;

  // The picture stream's frames per second; 0/0 when it cannot be told. May rebuild the
  // source internally.
  virtual Rational detectFrameRate() = 0;
  // For a picture whose frame rate varies, the frames per second of its fastest stretch;
  // 0 when it runs at one rate or this is unknown.
  virtual double variableRatePeakFps() const { return 0; }

  // Hands over the next picture (in videoType()'s layout, a whole frame) or block of sound
  // (in the format the sample names, which is audioFormat() unless the stream changed
  // it), waiting for it. The sample's times are in 100-ns units from the file start.
  // Dropping the sample returns its buffer to the source. Never Deferred.
  virtual SampleRead readVideo(SamplePtr& out) = 0;
  virtual SampleRead readAudio(SamplePtr& out) = 0;

  // Like readVideo/readAudio, but where they would wait for this stream while the other
  // one is held at its queue's ceiling, answer Deferred at once: the caller reads the
  // other stream first (this one is late in the file, or has ended without saying so yet).
  virtual SampleRead tryReadVideo(SamplePtr& out) { return readVideo(out); }
  virtual SampleRead tryReadAudio(SamplePtr& out) { return readAudio(out); }

  // Stops the audio capture: later audio is dropped and the audio stream reports its end.
  virtual void setAudioEndOfStream() = 0;

  // The graph's stop command: decoding stops, waiting deliveries are released.
  virtual void stop() = 0;

  // Dismantles everything open() built; safe on a partly opened or closed source.
  virtual void close() = 0;

  virtual int64_t durationHns() const = 0;  // 0 = unknown
  // Where the file's reader has got to in one stream: the end of the latest packet read
  // from the file (decoded or not, read by the worker or not), on the same clock as the
  // samples but with the stream's own jumps of more than 10 s taken out; kNoTimeHns when
  // unknown.
  virtual int64_t demuxedEndHns(int /*isAudio*/) const { return kNoTimeHns; }
  // Where the sound the file's reader has read ends when counted from its first stamp by
  // its own length (its samples), whatever its later stamps say; kNoTimeHns when unknown.
  virtual int64_t demuxedSoundHns() const { return kNoTimeHns; }
  // How far the reader is through the file, in thousandths; -1 when unknown.
  virtual int readPermille() const { return -1; }
  virtual bool hasVideo() const = 0;
  virtual bool hasAudio() const = 0;
  virtual const VideoMediaType& videoType() const = 0;
  // The picture's size as the file shows it (turned upright), where the pictures handed
  // over are smaller (HDR pictures are brought down before their mapping to SDR).
  virtual void shownPictureSize(int32_t& width, int32_t& height) const {
    width = videoType().width;
    height = videoType().height < 0 ? -videoType().height : videoType().height;
  }
  // The sound as the decoder announced it.
  virtual const AudioFormat& audioFormat() const = 0;
  // The file's own title (its container's "title" tag, UTF-8); empty when it has none.
  virtual std::string title() const { return {}; }

  // Why the last open() failed; kind None when it did not.
  virtual const SourceError& openError() const {
    static const SourceError kNone;
    return kNone;
  }
  // openError's reason; empty when the last open() did not fail.
  const char* lastError() const { return openError().reason.c_str(); }

  // Choices of the options the opened file could not meet (a missing audio language...),
  // in words for the user; empty when there are none.
  virtual const char* note() const { return ""; }
};

}  // namespace qm
