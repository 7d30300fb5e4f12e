// Shared set-up of the end-to-end tests: settings that write into a temporary folder, and
// one call that converts a file with the real components.
#pragma once

#include <atomic>
#include <string>

#include "app/cli_runner.h"
#include "settings/conversion_settings.h"
#include "support/media_fixtures.h"

namespace qm::test {

inline ConversionSettings TestSettings(const TempDir& dir, int format) {
  ConversionSettings s;
  s.format = format;
  s.outputFolder = dir.path() + "/";
  return s;
}

inline ConversionResult Convert(const ConversionSettings& settings, const std::string& input,
                                const std::string& output) {
  std::atomic<bool> cancel{false};
  return ConvertFile(settings, input, output, cancel, nullptr);
}

inline double ToDouble(const std::string& text) {
  try {
    return std::stod(text);
  } catch (...) {
    return -1;
  }
}

}  // namespace qm::test
