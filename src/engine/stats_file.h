// The temporary file in which the video encoder keeps its first-pass statistics.
#pragma once

#include <string>

namespace qm {

// Reserves a unique name "mp4XXXXXX" in $TMPDIR (or /tmp): the file is created and deleted
// again at once, so that the encoder can create it under that name itself. Empty on failure.
std::string MakeStatsFileName();

// Deletes the statistics file and the companion files the encoder libraries keep beside it.
void RemoveStatsFiles(const std::string& path);

}  // namespace qm
