// How the worker turns the source's formats and the job's requests into concrete sizes,
// frame rate and audio format before a job's first pass.
#pragma once

#include <cstdint>
#include <string>

#include "picture/media_types.h"
#include "settings/movie_spec.h"

namespace qm {

// Largest single buffer a job allocates; anything larger comes from a broken header.
inline constexpr int64_t kMaxJobBufferBytes = int64_t{1} << 28;

struct SourcePicture {
  int32_t width = 0;
  int32_t height = 0;  // always positive
  PixelFormat format = PixelFormat::YV12;
  int32_t strideBytes = 0;
  int32_t frameBytes = 0;
};

// Reads the picture geometry of `type`: a top-down picture inverts video.flip, and a zero
// output size takes the source's. False (reason set) for sizes no buffer should be made for.
bool ResolvePicture(const VideoMediaType& type, VideoSpec& video, SourcePicture& picture,
                    std::string& reason);

// A detected rate that is missing, below 10 or absurdly high frames per second becomes 25/1.
void ResolveFrameRate(Rational detected, VideoSpec& video);

// The highest frame rate the PSP plays in `codec` at a picture of
// width x height: what the H.264 stream's level allows at that size (level 1.3: 11880
// macroblocks a second), and never more than 30 frames per second in either format.
double MaxFrameRate(VideoCodec codec, int32_t width, int32_t height);

// Brings a frame rate above MaxFrameRate down to the PSP rate of the source's family:
// 25 for multiples of 25 (50, 100 fps), 23.976 for those of 24 that are not also of 30
// (48 fps), otherwise 29.97 (60, 59.94, 120 fps). Returns the note that says so, or ""
// when the rate stays.
std::string CapFrameRate(VideoCodec codec, VideoSpec& video);

// The rate a picture whose rate varies is made at: the slowest of the standard rates (15,
// 23.976, 25 and 29.97 frames per second) that keeps up with its fastest stretch, among
// those the PSP plays in `codec` at the output size; the fastest of those when none keeps
// up. Returns the note that says so.
std::string StandardRateForVariable(VideoCodec codec, double peakFps, VideoSpec& video);

// The rate of the PSP's sample rates (24000, 32000, 44100, 48000 Hz) nearest to the
// source's at or below it: 96000 gives 48000, 22050 gives 24000.
int32_t PspSampleRateFor(int32_t sourceRate);

struct AudioPlan {
  bool needResample = false;
  int64_t outputBufferBytes = 0;  // two seconds of 16-bit output audio
};

// Whether sound in `format` must be converted for the encoder's `audio`: anything but
// interleaved 16-bit PCM at the output rate and channel count.
bool NeedsResample(const AudioFormat& format, const AudioSpec& audio);

// At most this many frames of source sound go through one conversion: one second, which
// the two-second output buffers hold with room for the resampler's rounding and delay.
int64_t PieceFramesOf(const AudioFormat& format);

// Resolves the output sample rate and channel count (at most 2 channels, at least 24 kHz,
// "same as the source" as PspSampleRateFor, 128 kbit/s when unset) and decides whether
// the audio must be converted.
bool ResolveAudio(const AudioFormat& format, AudioSpec& audio, AudioPlan& plan,
                  std::string& reason);

}  // namespace qm
