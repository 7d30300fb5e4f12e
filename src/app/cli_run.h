// The command line's conversions: the files given, converted in their order through the
// engine's Run, a line for each file as it starts, its result lines as it ends, and one
// progress line for all the files converting at once.
#pragma once

#include <stop_token>
#include <string>
#include <vector>

#include "app/cli_options.h"
#include "app/cli_progress.h"
#include "device/psp_copy.h"
#include "engine/engine.h"
#include "settings/conversion_settings.h"

namespace qm {

struct CliRunEnd {
  std::vector<FileResult> files;          // in the order given
  std::vector<std::string> movieNames;    // the names the run gave, in the order given
  std::vector<CompletedMovie> completed;  // the movies converted to their end, in order
  bool anyFailed = false;
  bool stopped = false;  // a stop was asked before the run ended
};

// Converts options.files with the settings; returns when the run has ended. A stop of
// `stop` cancels the running files (their partial movies are finished and kept) and starts
// no other. `startJob` is for tests.
CliRunEnd ConvertInputs(const ConversionSettings& settings, const CliOptions& options,
                        std::stop_source stop, CliProgress& progress, JobStarter startJob = {});

// A file's lines once it has ended: "(2/3) clip.avi: Failed (the file has no sound stream)",
// then what it made or noted, and with `verbose` a failure's detail.
std::string CliResultLines(const std::string& head, const FileResult& file, bool verbose);

}  // namespace qm
