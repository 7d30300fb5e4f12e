// The records an encoder is opened with. The worker derives them from the job once it knows
// the source and the picture converter's output.
#pragma once

#include <cstdint>
#include <string>

#include "picture/media_types.h"
#include "settings/movie_spec.h"
#include "settings/rational.h"
#include "settings/video_codec.h"

namespace qm {

// Which run of the video an encoder makes: the only one, or the first (statistics only) or
// second of two.
enum class EncoderPass { Single, First, Second };

struct VideoEncoderParams {
  int32_t bitrateKbps = 0;
  EncoderPass pass = EncoderPass::Single;
  std::string statsFile;  // First and Second: the two-pass statistics file
  int32_t width = 0;
  int32_t height = 0;
  Rational frameRate;
  PixelFormat pixelFormat = PixelFormat::YV12;    // what the frame converter delivers
  QualityLevel quality = QualityLevel::VeryHigh;  // the effort ladder of either encoder
  // H.264 only; Main applies to the full-screen size alone, smaller pictures stay Baseline.
  H264Profile h264Profile = H264Profile::Baseline;
};

struct AudioEncoderParams {
  int32_t bitrateKbps = 0;  // all channels together; 0 = 128
  int32_t sampleRateHz = 0;
  int32_t channels = 0;
};

}  // namespace qm
