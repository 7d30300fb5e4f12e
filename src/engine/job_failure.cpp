/*
 * Turns failure kinds and errno values into the codes, short texts and reasons a JobResult
 * carries, and builds the detail strings a log reads. WriteFailureReason goes through
 * WriteFailureCode, so the reason always agrees with the code. FailureCodeOf sorts a source's
 * failure kinds into job codes, and the Describe functions format stream types for a failure's
 * detail.
 */
#include "engine/job_failure.h"

#include <cerrno>
#include <cstring>
#include <iterator>

namespace qm {

const char* FailureText(FailureCode code) {
  switch (code) {
    case FailureCode::None:
      return "";
    case FailureCode::InputUnreadable:
      return "cannot be read";
    case FailureCode::NoPicture:
      return "no picture";
    case FailureCode::NoSound:
      return "no sound";
    case FailureCode::InputUnsupported:
      return "cannot be converted";
    case FailureCode::OutputNotWritable:
      return "cannot write the movie";
    case FailureCode::DiskFull:
      return "disk full";
    case FailureCode::EncoderRefused:
      return "encoder refused";
    case FailureCode::OutOfMemory:
      return "out of memory";
    case FailureCode::Internal:
      return "internal error";
  }
  // Reached only for a value that is none of the enumerators (one cast from an integer); it reads
  // as an internal error.
  return "internal error";
}

// Both a full disk and a full quota leave no room for the movie, so both count as DiskFull; every
// other errno, 0 included, is OutputNotWritable.
FailureCode WriteFailureCode(int errorNumber) {
  return errorNumber == ENOSPC || errorNumber == EDQUOT ? FailureCode::DiskFull
                                                        : FailureCode::OutputNotWritable;
}

std::string WriteFailureReason(int errorNumber) {
  return WriteFailureCode(errorNumber) == FailureCode::DiskFull
             ? "the disk holding the movie is full"
             : "the movie could not be written";
}

std::string ErrnoDetail(const std::string& what, int errorNumber) {
  // The number follows strerror's text so that the log stays exact whatever words the C library
  // gives for it.
  return what + ": " + std::strerror(errorNumber) + " (errno " + std::to_string(errorNumber) + ")";
}

FailureCode FailureCodeOf(SourceFailure kind) {
  switch (kind) {
    case SourceFailure::Unreadable:
    case SourceFailure::NoStreams:
      return FailureCode::InputUnreadable;
    case SourceFailure::Unsupported:
      return FailureCode::InputUnsupported;
    case SourceFailure::OutOfMemory:
      return FailureCode::OutOfMemory;
    // None and Internal both fall through to Internal, so this mapping never returns None.
    case SourceFailure::None:
    case SourceFailure::Internal:
      break;
  }
  return FailureCode::Internal;
}

std::string DescribeVideoType(const VideoMediaType& type) {
  // Any layout value at or past the end of this table reads as "other layout", the same text as
  // the table's last entry.
  static constexpr const char* kLayouts[] = {"YV12", "YUY2", "RGB32", "RGB24", "other layout"};
  const auto layout = static_cast<size_t>(type.layout);
  return std::to_string(type.width) + " x " + std::to_string(type.height) + " " +
         (layout < std::size(kLayouts) ? kLayouts[layout] : "other layout");
}

std::string DescribeAudioFormat(const AudioFormat& format) {
  const bool floating =
      format.sampleFormat == SampleFormat::Float || format.sampleFormat == SampleFormat::Double;
  // The bit depth is 8 times bytesPerSample: 4 bytes with Float gives "32-bit float".
  return std::to_string(format.channels) + " channels, " + std::to_string(format.sampleRateHz) +
         " Hz, " + std::to_string(8 * format.bytesPerSample()) + "-bit" +
         (floating ? " float" : "") + (format.planar ? " planar" : "");
}

}  // namespace qm
