// quillmarsh-cli: converts files into PSP movies in order, like the window's queue.
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <stop_token>
#include <string>

#include "app/cli_options.h"
#include "app/cli_progress.h"
#include "app/cli_run.h"
#include "app/cli_stop_signals.h"
#include "device/psp_copy.h"
#include "engine/engine.h"
#include "settings/conversion_settings.h"
#include "settings/user_folders.h"

int main(int argc, char** argv) {
  using namespace qm;
  ConversionSettings settings;
  // Only the folder the run writes to is made, once the options have said which.
  ReadSettings(settings);
  const CliOptions options = ParseCliOptions(argc, argv, settings);
  if (!options.error.empty()) {
    std::fprintf(stderr, "quillmarsh-cli: %s\n", options.error.c_str());
    return 2;
  }
  if (options.help) {
    std::printf("%s", CliUsageText().c_str());
    return 0;
  }
  if (options.version) {
    std::printf("%s", CliVersionText().c_str());
    return 0;
  }
  bool saved = true;
  if (options.save && SettingsFileIsReadOnly()) {
    saved = false;
    std::fprintf(stderr, "quillmarsh-cli: %s (%s); the settings were not saved\n",
                 kSettingsReadOnlyMessage, SettingsFilePath().c_str());
  } else if (options.save && !SaveSettings(settings)) {
    saved = false;
    std::fprintf(stderr, "quillmarsh-cli: could not save the settings to %s\n",
                 SettingsFilePath().c_str());
  }
  if (options.files.empty()) {
    if (options.save) return saved ? 0 : 1;
    std::fprintf(stderr, "quillmarsh-cli: no files given (try --help)\n");
    return 2;
  }
  // A subtitle file chosen and stored earlier may have gone since: said once, and the run
  // goes on without subtitles rather than failing every file.
  if (const std::string dropped = DropMissingSubtitleFile(settings.subtitles); !dropped.empty()) {
    std::fprintf(stderr, "quillmarsh-cli: %s\n", dropped.c_str());
  }
  PrepareOutputSubfolder(settings.outputFolder, settings.codec);
  // The stick as it is now; the copy after the conversions refuses a path that has lost it.
  std::optional<MountIdentity> stick;
  if (const MountIdentity now = IdentifyMount(options.copyToPsp); now.known) stick = now;

  // One stop for the whole command: a signal asks it, the run and the copy heed it.
  std::stop_source stop;
  const StopSignalWatch signals(stop);
  CliProgress progress(stdout, isatty(STDOUT_FILENO) != 0);
  const CliRunEnd run = ConvertInputs(settings, options, stop, progress);
  std::fflush(stdout);
  // The shell's convention for a program ended by a signal: 128 + its number.
  const int stoppedStatus = 128 + signals.firstSignal();
  if (stop.stop_requested()) return stoppedStatus;
  // Settings that could not be saved fail the run, though its files still convert.
  bool anyFailed = !saved || run.anyFailed;
  if (!options.copyToPsp.empty() && !run.completed.empty()) {
    const CopyResult copy = CopyRunToPsp(
        options.copyToPsp, run.completed, stop.get_token(),
        [](const std::string& line) { std::printf("%s\n", line.c_str()); }, stick);
    if (copy.end == CopyEnd::Canceled) return stoppedStatus;
    if (copy.end != CopyEnd::Completed) anyFailed = true;
  }
  return anyFailed ? 1 : 0;
}
