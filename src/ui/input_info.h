// What a queued file holds, for its tooltip: duration, picture size, frame rate, and the
// size its movie will have with the present settings.
#pragma once

#include <QString>
#include <cstdint>
#include <string>

#include "settings/conversion_settings.h"

namespace qm {

struct InputInfo {
  bool readable = false;
  std::string problem;      // why not, when not readable
  int64_t durationHns = 0;  // 0 = unknown
  int32_t width = 0;
  int32_t height = 0;
  double framesPerSecond = 0;  // 0 = unknown
};

// Opens the file with the conversion's own reader (on the calling thread) and closes it.
InputInfo ProbeInput(const std::string& path);

// Bytes of the movie the settings would make from durationHns of input (0 when unknown).
int64_t EstimatedMovieBytes(const ConversionSettings& settings, int64_t durationHns);

// The lines of the tooltip: full path, then what is known of the file.
QString InputToolTip(const std::string& path, const InputInfo& info,
                     const ConversionSettings& settings);

}  // namespace qm
