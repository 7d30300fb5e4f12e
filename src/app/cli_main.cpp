// quillmarsh-cli: converts files into PSP movies in order, like the window's queue.
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/cli_options.h"
#include "app/cli_progress.h"
#include "app/cli_runner.h"
#include "device/psp_copy.h"
#include "engine/job_derivation.h"
#include "engine/output_names.h"
#include "settings/conversion_settings.h"
#include "settings/psp_layout.h"
#include "settings/user_folders.h"

namespace {

std::atomic<bool> g_cancel{false};
std::atomic<int> g_signal{0};  // the signal that cancelled the run
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the stop handler may only touch lock-free atomics");

// Lock-free atomic stores are safe in a signal handler. The default action comes back
// (SA_RESETHAND), so a second Ctrl-C ends the program at once.
extern "C" void OnStopSignal(int signal) {
  int none = 0;
  g_signal.compare_exchange_strong(none, signal);
  g_cancel.store(true);
}

// Ctrl-C, a service manager's or `timeout`'s SIGTERM and a closed terminal's SIGHUP all
// finish the current movie playable and clean up, instead of killing it half-written.
void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

// The shell's convention for a program ended by a signal: 128 + its number.
int StoppedExitStatus() {
  return 128 + g_signal.load();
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
  PrepareOutputSubfolders(settings.outputFolder);
  // The stick as it is now; the copy after the conversions refuses a path that has lost it.
  std::optional<MountIdentity> stick;
  if (const MountIdentity now = IdentifyMount(options.copyToPsp); now.known) stick = now;

  CatchStopSignals();
  CliProgress progress(stdout, isatty(STDOUT_FILENO) != 0);
  const DerivedJob derived = DeriveJobParams(settings);
  OutputNamer namer;
  std::vector<CompletedMovie> finished;
  // Settings that could not be saved fail the run, though its files still convert.
  bool anyFailed = !saved;
  const int total = static_cast<int>(options.files.size());
  for (int i = 0; i < total && !g_cancel.load(); ++i) {
    const std::string& input = options.files[i];
    const std::string wantedPath = OutputPathFor(settings, namer.next(input));
    std::printf("(%d/%d) %s\n", i + 1, total, input.c_str());
    std::fflush(stdout);
    const ConversionResult result = ConvertFile(
        settings, input, wantedPath, g_cancel,
        [&progress](const ProgressReport& report) { progress.show(report); }, options.title);
    progress.finish();
    std::printf("(%d/%d) %s: %s", i + 1, total, input.c_str(), OutcomeText(result.outcome));
    if (!result.note.empty()) std::printf("\n  note: %s", result.note.c_str());
    if (result.outcome == ConversionOutcome::Failed) {
      anyFailed = true;
      std::printf(" (%s)\n", result.reason.c_str());
      continue;
    }
    std::printf("\n");
    std::printf("  title: %s\n", result.title.c_str());
    const std::string& outputPath = result.outputPath;
    // A cancel in the first of two passes leaves no movie.
    if (std::filesystem::exists(outputPath)) std::printf("  movie: %s\n", outputPath.c_str());
    const std::string thumbnail = ThumbnailPathOf(outputPath);
    if (std::filesystem::exists(thumbnail)) std::printf("  thumbnail: %s\n", thumbnail.c_str());
    if (result.outcome == ConversionOutcome::Completed)
      finished.push_back({outputPath, derived.codec});
  }
  std::fflush(stdout);

  if (g_cancel.load()) return StoppedExitStatus();
  if (!options.copyToPsp.empty() && !finished.empty()) {
    const CopyResult copy = CopyRunToPsp(
        options.copyToPsp, finished, g_cancel,
        [](const std::string& line) { std::printf("%s\n", line.c_str()); }, stick);
    if (copy.end == CopyEnd::kCanceled) return StoppedExitStatus();
    if (copy.end != CopyEnd::kCompleted) anyFailed = true;
  }
  return anyFailed ? 1 : 0;
}
