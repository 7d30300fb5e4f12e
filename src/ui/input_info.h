// What a queued file holds, for its tooltip: duration, picture size, frame rate, and the
// size its movie will have with the present settings.
#pragma once

#include <QString>
#include <cstdint>
#include <string>

#include "engine/engine.h"
#include "settings/conversion_settings.h"

namespace qm {

using InputInfo = InputFacts;

// Opens the file with the conversion's own reader (on the calling thread) and closes it.
inline InputInfo ProbeInput(const std::string& path) {
  return ReadInputFacts(path);
}

// Bytes of the movie the settings would make from durationHns of input (0 when unknown).
int64_t EstimatedMovieBytes(const ConversionSettings& settings, int64_t durationHns);

// The lines of the tooltip: full path, then what is known of the file.
QString InputToolTip(const std::string& path, const InputInfo& info,
                     const ConversionSettings& settings);

}  // namespace qm
