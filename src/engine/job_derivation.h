// The window's input details still read the parameters this way until they move onto
// MakeJobSpec (engine.h).
#pragma once

#include "engine/engine.h"

namespace qm {

struct DerivedJob {
  int32_t videoFormat = kVideoFormatMpeg4;  // a settings value of 2 arrives as 0
  VideoJobParams video;
  AudioJobParams audio;
  SourceOptions source;
};

DerivedJob DeriveJobParams(const ConversionSettings& settings);

}  // namespace qm
