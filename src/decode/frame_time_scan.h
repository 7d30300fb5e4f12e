// The start times of a picture stream's frames, read without decoding, for judging the
// stream's rate before the conversion starts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decode/ffmpeg_handles.h"

namespace qm {

// The times (100-ns units, in no particular order) of the frames of stream `streamIndex`
// of the opened `format`: all of them when the file's index lists every frame (MP4,
// QuickTime), otherwise those of the first seconds, read from `path` by a reader of its
// own (a regular file only; nothing for a pipe).
std::vector<int64_t> ScanFrameTimes(const AVFormatContext* format, int streamIndex,
                                    const std::string& path);

}  // namespace qm
