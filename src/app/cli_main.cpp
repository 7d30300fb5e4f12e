// quillmarsh-cli: converts files into PSP movies in order, like the window's queue.
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/cli_options.h"
#include "app/cli_progress.h"
#include "app/cli_runner.h"
#include "device/psp_copy.h"
#include "engine/job_derivation.h"
#include "engine/output_names.h"
#include "settings/conversion_settings.h"
#include "settings/user_folders.h"

namespace {

std::atomic<bool> g_cancel{false};

// A lock-free atomic store is safe in a signal handler. The default action comes back,
// so a second Ctrl-C ends the program at once.
extern "C" void OnInterrupt(int) {
  g_cancel.store(true);
  std::signal(SIGINT, SIG_DFL);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qm;
  ConversionSettings settings;
  LoadSettings(settings);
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
  if (options.save && !SaveSettings(settings))
    std::fprintf(stderr, "quillmarsh-cli: could not save the settings to %s\n",
                 SettingsFilePath().c_str());
  if (options.files.empty()) {
    if (options.save) return 0;
    std::fprintf(stderr, "quillmarsh-cli: no files given (try --help)\n");
    return 2;
  }
  PrepareOutputSubfolders(settings.outputFolder);

  std::signal(SIGINT, OnInterrupt);
  CliProgress progress(stdout, isatty(STDOUT_FILENO) != 0);
  const DerivedJob derived = DeriveJobParams(settings);
  OutputNamer namer;
  std::vector<FinishedMovie> finished;
  bool anyFailed = false;
  const int total = static_cast<int>(options.files.size());
  for (int i = 0; i < total && !g_cancel.load(); ++i) {
    const std::string& input = options.files[i];
    const std::string outputPath = OutputPathFor(settings, namer.next(input));
    std::printf("(%d/%d) %s\n", i + 1, total, input.c_str());
    std::fflush(stdout);
    const ConversionResult result = ConvertFile(
        settings, input, outputPath, g_cancel,
        [&progress](const ProgressReport& report) { progress.show(report); }, options.title);
    progress.finish();
    std::printf("(%d/%d) %s: %s", i + 1, total, input.c_str(), OutcomeText(result.outcome));
    if (result.outcome == ConversionOutcome::Failed) {
      anyFailed = true;
      std::printf(" (%s)\n", result.reason.c_str());
      continue;
    }
    std::printf("\n");
    std::printf("  title: %s\n", result.title.c_str());
    // A cancel in the first of two passes leaves no movie.
    if (std::filesystem::exists(outputPath)) std::printf("  movie: %s\n", outputPath.c_str());
    const std::string thumbnail = std::filesystem::path(outputPath).replace_extension(".THM");
    if (std::filesystem::exists(thumbnail)) std::printf("  thumbnail: %s\n", thumbnail.c_str());
    if (result.outcome == ConversionOutcome::Completed)
      finished.push_back({derived.videoFormat, outputPath});
  }
  std::fflush(stdout);

  if (g_cancel.load()) return 130;
  if (!options.copyToPsp.empty() && !finished.empty()) {
    std::signal(SIGINT, OnInterrupt);
    const CopyResult copy =
        CopyRunToPsp(options.copyToPsp, finished, g_cancel,
                     [](const std::string& line) { std::printf("%s\n", line.c_str()); });
    if (copy.end == CopyEnd::kCanceled) return 130;
    if (copy.end != CopyEnd::kCompleted) anyFailed = true;
  }
  return anyFailed ? 1 : 0;
}
