// Claiming a movie's file; the names themselves are in engine.h.
#pragma once

#include <string>

#include "engine/engine.h"
#include "engine/job_failure.h"
#include "mp4/mp4_writer.h"

namespace qm {

// A movie file this process created and owns: no other run writes to the same file.
struct ClaimedOutput {
  std::string path;  // the name actually taken
  FilePtr file;
};

// Creates `desiredPath` exclusively (O_EXCL), or when a file of that name exists - left by
// an earlier run or created a moment ago by another one - the first free name of
// FreeMovieName's series beside it. False (failure set) when the folder cannot take a new
// file.
bool ClaimOutputFile(const std::string& desiredPath, ClaimedOutput& claimed, JobFailure& failure);

}  // namespace qm
