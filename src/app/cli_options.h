// The command line of quillmarsh-cli: per-run overrides of the saved settings, checked
// with the same rules and messages as the settings dialog.
#pragma once

#include <string>
#include <vector>

#include "settings/conversion_settings.h"

namespace qm {

struct CliOptions {
  std::vector<std::string> files;  // in the order given; may be empty (e.g. with --save)
  bool save = false;               // store the resulting settings in settings.ini
  std::string copyToPsp;           // mount path of the PSP volume; empty = no copy
  std::string title;               // --title: the one movie's title; empty = its own
  bool help = false;
  bool version = false;
  std::string error;  // not empty: the command line was refused, settings left untouched
};

// Applies the options to settings (loaded beforehand). On an error, or when --help or
// --version is given, settings stay as they were.
CliOptions ParseCliOptions(int argc, const char* const* argv, ConversionSettings& inOut);

std::string CliUsageText();
std::string CliVersionText();

}  // namespace qm
