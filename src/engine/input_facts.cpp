// A queued file's details, read with the same reader the conversion uses.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "decode/ffmpeg_media_source.h"
#include "engine/engine.h"

namespace qm {

InputFacts ReadInputFacts(const std::string& path) {
  constexpr int64_t kHnsPerSecond = 10000000;
  InputFacts facts;
  // Opening a named pipe or a device would wait for a writer, and the caller with it.
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    facts.problem = "not a regular file";
    return facts;
  }
  std::unique_ptr<MediaSource> source = MakeFfmpegMediaSource();
  if (source == nullptr || !source->open(path.c_str())) {
    facts.problem = source != nullptr ? source->lastError() : "no reader";
    if (source != nullptr) source->close();
    return facts;
  }
  facts.readable = true;
  facts.durationHns = std::max<int64_t>(0, source->durationHns());
  if (source->hasVideo()) {
    source->shownPictureSize(facts.width, facts.height);
    const int64_t perFrame = source->videoType().avgTimePerFrameHns;
    if (perFrame > 0) facts.framesPerSecond = static_cast<double>(kHnsPerSecond) / perFrame;
  }
  source->stop();
  source->close();
  return facts;
}

}  // namespace qm
