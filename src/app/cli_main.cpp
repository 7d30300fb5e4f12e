// quillmarsh-cli: converts files into PSP movies in order, like the window's queue.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "app/cli_options.h"
#include "app/cli_progress.h"
#include "app/cli_runner.h"
#include "device/psp_copy.h"
#include "engine/engine.h"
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

// A signal handler may only store to lock-free atomics: this thread turns the stored
// stop into a stop of the run, within a few hundredths of a second.
std::jthread ForwardStopSignals(std::stop_source run) {
  return std::jthread([run](std::stop_token done) mutable {
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    while (!done.stop_requested()) {
      if (g_cancel.load()) {
        run.request_stop();
        return;
      }
      never.wait_for(lock, done, std::chrono::milliseconds(20), [] { return false; });
    }
  });
}

// One file's lines once it has ended: its outcome, then what it made.
std::string ResultLines(const std::string& head, const qm::FileRun& run, bool verbose) {
  std::string text = head;
  text.append(": ").append(qm::OutcomeText(run.outcome));
  if (run.outcome == qm::Outcome::Failed) text += " (" + run.reason + ")";
  if (run.probed && !run.probe.note.empty()) text += "\n  note: " + run.probe.note;
  if (run.outcome == qm::Outcome::Failed) {
    if (verbose) text += "\n  detail: " + run.detail;
    return text + "\n";
  }
  text += "\n";
  // A cancel before the input was probed leaves nothing to show.
  if (!run.probed) return text;
  text += "  title: " + run.probe.title + "\n";
  const std::string& outputPath = run.probe.outputPath;
  // A cancel in the first of two passes leaves no movie.
  if (std::filesystem::exists(outputPath)) text += "  movie: " + outputPath + "\n";
  const std::string thumbnail = qm::ThumbnailPathOf(outputPath);
  if (std::filesystem::exists(thumbnail)) text += "  thumbnail: " + thumbnail + "\n";
  return text;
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
  std::stop_source stopRun;
  const std::jthread forwarder = ForwardStopSignals(stopRun);
  CliProgress progress(stdout, isatty(STDOUT_FILENO) != 0);
  OutputNamer namer;
  std::vector<JobSpec> specs;
  for (const std::string& input : options.files) {
    specs.push_back(
        MakeJobSpec(settings, input, OutputPathFor(settings, namer.next(input)), options.title));
  }
  std::vector<CompletedMovie> finished;
  // Settings that could not be saved fail the run, though its files still convert.
  bool anyFailed = !saved;
  const int total = static_cast<int>(specs.size());
  auto head = [&](int index) {
    char count[32];
    std::snprintf(count, sizeof count, "(%d/%d) ", index + 1, total);
    return std::string(count).append(specs[static_cast<size_t>(index)].inputPath);
  };
  BatchCallbacks callbacks;
  callbacks.onStart = [&](int index) { progress.print(head(index) + "\n"); };
  callbacks.onProgress = [&](int index, const ProgressReport& report) {
    progress.show(index, report);
  };
  callbacks.onFinished = [&](int index, const FileRun& run) {
    progress.remove(index);
    progress.print(ResultLines(head(index), run, options.verbose));
    if (run.outcome == Outcome::Failed) anyFailed = true;
    if (run.outcome == Outcome::Completed) {
      finished.push_back({run.outputPath, specs[static_cast<size_t>(index)].codec});
    }
  };
  ConvertFiles(specs, settings.parallelJobs, callbacks, stopRun.get_token());
  std::fflush(stdout);

  if (g_cancel.load()) return StoppedExitStatus();
  if (!options.copyToPsp.empty() && !finished.empty()) {
    const CopyResult copy = CopyRunToPsp(
        options.copyToPsp, finished, g_cancel,
        [](const std::string& line) { std::printf("%s\n", line.c_str()); }, stick);
    if (copy.end == CopyEnd::Canceled) return StoppedExitStatus();
    if (copy.end != CopyEnd::Completed) anyFailed = true;
  }
  return anyFailed ? 1 : 0;
}
