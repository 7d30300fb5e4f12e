/*
 * Runs the command line's conversion. ConvertInputs adds each input to a Run with its index as
 * FileId, starts the run and waits for it. The run's events print a numbered heading when a file
 * starts, pass progress to the bar, and print each result through CliResultLines. The event
 * lambdas write into end by reference, which works because wait() returns only after the run is
 * over. After that, the completed files are gathered with the settings' codec.
 */
#include "app/cli_run.h"

#include <cstdio>
#include <filesystem>

#include "settings/psp_layout.h"

namespace qm {

// A failure shows its reason, plus its detail with verbose, and stops there; other outcomes add
// the title, then the movie and thumbnail paths that exist on disk.
std::string CliResultLines(const std::string& head, const FileResult& file, bool verbose) {
  std::string text = head;
  text.append(": ").append(OutcomeText(file.outcome));
  if (file.outcome == Outcome::Failed) text += " (" + file.reason + ")";
  text += "\n";
  if (file.probed && !file.probe.note.empty()) text += "  note: " + file.probe.note + "\n";
  if (file.outcome == Outcome::Failed) {
    if (verbose) text += "  detail: " + file.detail + "\n";
    return text;
  }
  // A cancel before the input was probed leaves nothing to show.
  if (!file.probed) return text;
  text += "  title: " + file.probe.title + "\n";
  const std::string& outputPath = file.probe.outputPath;
  // A cancel in the first of two passes leaves no movie.
  if (std::filesystem::exists(outputPath)) text += "  movie: " + outputPath + "\n";
  const std::string thumbnail = ThumbnailPathOf(outputPath);
  if (std::filesystem::exists(thumbnail)) text += "  thumbnail: " + thumbnail + "\n";
  return text;
}

CliRunEnd ConvertInputs(const ConversionSettings& settings, const CliOptions& options,
                        std::stop_source stop, CliProgress& progress, JobStarter startJob) {
  const size_t total = options.files.size();
  CliRunEnd end;
  end.files.resize(total);
  auto head = [&](FileId id) {
    char count[32];
    // Numbered from 1: FileId 0 of 3 gets the heading "(1/3) name".
    std::snprintf(count, sizeof count, "(%zu/%zu) ", static_cast<size_t>(id) + 1, total);
    return std::string(count).append(options.files[id]);
  };
  // Every event runs on the run's thread, one at a time; this thread waits meanwhile.
  RunEvents events;
  events.onStarted = [&](FileId id, const std::string&) { progress.print(head(id) + "\n"); };
  events.onRunProgress = [&](const RunProgress& run) { progress.show(run); };
  events.onFinished = [&](FileId id, const FileResult& file) {
    end.files[id] = file;
    progress.print(CliResultLines(head(id), file, options.verbose));
  };
  events.onEnded = [&](const RunSummary& summary) {
    end.stopped = summary.stopped;
    end.anyFailed = summary.failed > 0;
  };
  Run run(settings, std::move(events), std::move(stop), std::move(startJob));
  for (size_t i = 0; i < total; ++i) {
    // Whatever add returns is kept for each input, in the order the files were given.
    end.movieNames.push_back(run.add(i, options.files[i], options.title));
  }
  run.start();
  run.wait();
  for (size_t i = 0; i < total; ++i) {
    // Only Completed results are gathered, using the outputPath the run reported for that file.
    if (end.files[i].outcome == Outcome::Completed) {
      end.completed.push_back({end.files[i].outputPath, settings.codec});
    }
  }
  return end;
}

}  // namespace qm
