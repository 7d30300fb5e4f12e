// The parameter records a conversion job hands whole to its encoders.
#pragma once

#include <cstdint>
#include <string>

#include "picture/media_types.h"
#include "settings/video_codec.h"

namespace qm {

struct VideoJobParams {
  int32_t bitrateKbps = 0;
  // 0 = single pass; 1 = first of two passes; 2 = second of two. Job creation stores the
  // settings' multipass flag here; the worker reads non-zero as "two passes" and rewrites it.
  int32_t pass = 0;
  std::string statsFile;  // two-pass statistics file; empty for a single pass
  int32_t width = 0;      // 0 = as the source
  int32_t height = 0;
  int32_t fpsNum = 0;  // 0/0 = as the source
  int32_t fpsDen = 0;
  PixelFormat pixelFormat = PixelFormat::YV12;  // what the frame converter delivers
  int32_t displayAspectRatio = 1;               // index into AspectRatioTable
  int32_t sourceAspectRatio = 1;
  int32_t quality = 5;  // 0..6, the effort ladder of either encoder ("None" .. "Ultra High")
  // H.264 only; Main applies to the full-screen size alone, smaller pictures stay Baseline.
  H264Profile h264Profile = H264Profile::Baseline;
  bool flip = false;
};

// What the movie says about itself in the PSP's video list.
struct MovieJobParams {
  std::string title;  // UTF-8, exactly as the movie stores it
};

struct AudioJobParams {
  int32_t bitrateKbps = 0;  // all channels together; 0 = 128
  int32_t sampleRate = 0;   // Hz; 0 = as the source
  int32_t channels = 0;     // 0 = as the source
};

}  // namespace qm
