// How the worker turns the source's formats and the job's requests into concrete sizes,
// frame rate and audio format before a job's first pass.
#pragma once

#include <cstdint>
#include <string>

#include "engine/job_params.h"
#include "source/media_types.h"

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
bool ResolvePicture(const VideoMediaType& type, VideoJobParams& video, SourcePicture& picture,
                    std::string& reason);

// A detected rate that is missing, below 10 or absurdly high frames per second becomes 25/1.
void ResolveFrameRate(int32_t detectedRate, int32_t detectedScale, VideoJobParams& video);

struct AudioPlan {
  bool needResample = false;
  int32_t bytesPerFrame = 0;      // one sample of every source channel
  int64_t bytesPerSecond = 0;     // of source audio
  int64_t inputBufferBytes = 0;   // two seconds of source audio
  int64_t outputBufferBytes = 0;  // two seconds of 16-bit output audio
  int64_t pieceBytes = 0;         // at most this much source audio goes through one conversion
};

// Resolves the output sample rate and channel count (at most 2 channels, at least 24 kHz,
// 128 kbit/s when unset) and decides whether the audio must be converted.
bool ResolveAudio(const WaveFormat& format, AudioJobParams& audio, AudioPlan& plan,
                  std::string& reason);

}  // namespace qm
