// How a job's failure travels inside the engine, from the step that failed to the result.
#pragma once

#include <string>

#include "decode/media_source.h"
#include "engine/engine.h"

namespace qm {

struct JobFailure {
  FailureCode code = FailureCode::None;
  std::string reason;  // for a person
  std::string detail;  // for a log: the step, the library's words and code
};

// A write error (an errno value) as a code: a full disk or quota is DiskFull, anything else
// OutputNotWritable.
FailureCode WriteFailureCode(int errorNumber);

// The reason a person reads for a write error: "the disk holding the movie is full" or
// "the movie could not be written".
std::string WriteFailureReason(int errorNumber);

// "<what>: No space left on device (errno 28)".
std::string ErrnoDetail(const std::string& what, int errorNumber);

FailureCode FailureCodeOf(SourceFailure kind);

// For a failure's detail: "720 x 576 YV12", "6 channels, 48000 Hz, 32-bit float planar".
std::string DescribeVideoType(const VideoMediaType& type);
std::string DescribeAudioFormat(const AudioFormat& format);

}  // namespace qm
