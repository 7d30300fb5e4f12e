// One frame of an input through the conversion's picture path, for a preview.
#include <algorithm>
#include <memory>
#include <new>

#include "engine/component_factory.h"
#include "engine/engine.h"
#include "engine/movie_geometry.h"
#include "engine/worker_formats.h"
#include "picture/rgb_picture.h"

namespace qm {
namespace {

constexpr const char* kCanceled = "canceled";

// Closes the source however the rendering ends.
struct SourceCloser {
  // unique_ptr calls this only for a non-null source, so each return below closes the source it
  // opened.
  void operator()(MediaSource* source) const {
    source->close();
    delete source;
  }
};

PreviewFrame Render(const JobSpec& spec, int64_t timeHns, std::stop_token stop,
                    ComponentFactory& components) {
  PreviewFrame frame;
  std::unique_ptr<MediaSource, SourceCloser> source(components.createMediaSource().release());
  if (!source) {
    frame.problem = "no decoder is available for the input";
    return frame;
  }
  source->setOptions(spec.source);
  source->setStopToken(stop);
  // A negative time is asked for as 0.
  source->setStartTime(std::max<int64_t>(timeHns, 0));
  const bool opened = source->open(spec.inputPath.c_str());
  // Checked before the open result, so a stop during opening is reported as canceled rather than
  // as an open failure.
  if (stop.stop_requested()) {
    frame.problem = kCanceled;
    return frame;
  }
  if (!opened || !source->hasVideo()) {
    const char* why = source->lastError();
    // An open failure uses the source's own message when it has one that is not empty.
    frame.problem = opened ? "no picture stream in the input"
                           : (why && *why ? why : "the input cannot be opened as a movie");
    return frame;
  }
  frame.durationHns = std::max<int64_t>(source->durationHns(), 0);
  source->setAudioEndOfStream();  // the sound is not wanted: not decoded at all

  const VideoMediaType type = source->videoType();
  VideoSpec video = spec.video;
  SourcePicture picture;
  if (!ResolvePicture(type, video, picture, frame.problem)) return frame;
  std::unique_ptr<FrameConverter> converter = components.createFrameConverter();
  // The same geometry the conversion uses, through MovieGeometry; a missing converter counts as
  // -1, and any value outside the PixelFormat range up to RGB24 is refused.
  const int format = converter ? converter->setup(MovieGeometry(picture, video, type)) : -1;
  if (format < 0 || format > static_cast<int>(PixelFormat::RGB24)) {
    frame.problem = "the picture cannot be converted to " + std::to_string(video.width) + " x " +
                    std::to_string(video.height);
    return frame;
  }

  // The frame on screen at timeHns: the last one that starts at or before it (the first
  // one when the file starts later).
  SamplePtr shown;
  for (;;) {
    SamplePtr next;
    // End of stream or a read error ends the search; the frame kept last is the one used.
    if (source->readVideo(next) != SampleRead::Sample) break;
    // A sample shorter than a whole source picture is skipped and never becomes the shown frame.
    if (next->length() < picture.frameBytes) continue;
    // With frames at 0, 400000 and 800000 and timeHns 500000: 0 is kept, 400000 replaces it, and
    // 800000 starts too late, so 400000 is shown. A first frame already past the time is kept, and
    // the check below ends the loop.
    if (shown && next->startTimeHns() > timeHns) break;
    shown = std::move(next);
    if (shown->startTimeHns() >= timeHns) break;
  }
  // A stop can also end readVideo early, so it is checked before judging whether any frame was
  // found.
  if (stop.stop_requested()) {
    frame.problem = kCanceled;
    return frame;
  }
  if (!shown) {
    frame.problem = "no picture could be decoded at this time";
    return frame;
  }
  const uint8_t* out = nullptr;
  const int bytes = converter->convert(shown->data(), picture.strideBytes, out);
  if (bytes <= 0 || out == nullptr ||
      !PictureToRgb(static_cast<PixelFormat>(format), out, bytes, video.width, video.height,
                    frame.rgb)) {
    frame.problem = "the picture could not be converted";
    return frame;
  }
  frame.width = video.width;
  frame.height = video.height;
  // The start of the frame actually shown, which can be earlier or later than the time asked for.
  frame.timeHns = shown->startTimeHns();
  return frame;
}

}  // namespace

PreviewFrame RenderPreviewFrame(const JobSpec& spec, int64_t timeHns, std::stop_token stop) {
  try {
    // Exceptions derived from std::exception become problem text instead of leaving the function.
    return Render(spec, timeHns, std::move(stop), RealComponentFactory());
  } catch (const std::bad_alloc&) {
    PreviewFrame frame;
    frame.problem = "out of memory";
    return frame;
  } catch (const std::exception& e) {
    PreviewFrame frame;
    frame.problem = std::string("the picture could not be made: ") + e.what();
    return frame;
  }
}

}  // namespace qm
