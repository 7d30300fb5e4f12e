// Opening and closing a job's source.
#include "engine/conversion_job.h"

namespace qm {

namespace {

// Stores the failure in the job and returns false, so each refusal reads as `return Refuse(...)`.
// The source is left in the job for CloseJobSource.
bool Refuse(ConversionJob& job, FailureCode code, std::string reason, std::string detail) {
  job.failure = {code, std::move(reason), std::move(detail)};
  return false;
}

}  // namespace

bool OpenJobSource(ConversionJob& job, const std::string& inputPath) {
  // A job that was given no factory gets the real components. Tests set job.components before this
  // call.
  if (!job.components) job.components = &RealComponentFactory();
  job.inputPath = inputPath;
  job.source = job.components->createMediaSource();
  if (!job.source) {
    return Refuse(job, FailureCode::Internal, "no reader is available for the input",
                  "the component factory made no media source");
  }
  // Options and the stop token go in before open(), so the open follows them and a stop can end
  // its waits.
  job.source->setOptions(job.sourceOptions);
  job.source->setStopToken(job.stop);
  const bool opened = job.source->open(inputPath.c_str());
  // Read whether or not open() succeeded, with a null note stored as empty.
  const char* note = job.source->note();
  job.sourceNote = note != nullptr ? note : "";
  // The stream flags are also recorded for a failed open, then checked only once open() succeeded.
  job.hasVideo = job.source->hasVideo() ? 1 : 0;
  job.hasAudio = job.source->hasAudio() ? 1 : 0;
  if (!opened) {
    const SourceError& error = job.source->openError();
    // A reader that failed without saying how could not read the file.
    const FailureCode code = error.kind == SourceFailure::None ? FailureCode::InputUnreadable
                                                               : FailureCodeOf(error.kind);
    return Refuse(job, code,
                  error.reason.empty() ? "the file cannot be read as a movie" : error.reason,
                  error.detail.empty() ? "\"" + inputPath + "\": the reader failed" : error.detail);
  }
  // Video is checked first, so a file with neither stream reports NoPicture.
  if (!job.hasVideo) {
    return Refuse(job, FailureCode::NoPicture, "the file has no picture stream",
                  "\"" + inputPath + "\": no decodable video stream, only sound");
  }
  if (!job.hasAudio) {
    return Refuse(job, FailureCode::NoSound, "the file has no sound stream",
                  "\"" + inputPath + "\": no decodable audio stream, only a picture");
  }
  return true;
}

void CloseJobSource(ConversionJob& job) {
  // The claimed output file is dropped here too. The flags are cleared, so the job afterwards
  // reads as having no streams.
  job.outputFile.reset();
  if (job.source) {
    job.source->close();
    job.source.reset();
  }
  job.hasVideo = 0;
  job.hasAudio = 0;
}

}  // namespace qm
