// Turns the current settings into the parameter records a job carries.
#pragma once

#include <string>

#include "engine/job_params.h"
#include "source/source_options.h"

namespace qm {

struct ConversionSettings;

struct DerivedJob {
  VideoCodec codec = VideoCodec::Mpeg4;
  VideoJobParams video;
  AudioJobParams audio;
  SourceOptions source;
};

DerivedJob DeriveJobParams(const ConversionSettings& settings);

// outputFolder + the format's subfolder + the row's output file name.
std::string OutputPathFor(const ConversionSettings& settings, const std::string& outputName);

}  // namespace qm
