// The picture fixes between the video decoder and the capture queue: film brought back
// from telecine, HDR mapped to SDR, weaving the fields of interlaced frames into whole
// pictures, turning a picture stored on its side upright, and burning subtitles in. Built
// only when a fix is needed; pictures that need none pass straight through.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavfilter/avfilter.h>
}

#include "decode/bitmap_subtitles.h"
#include "decode/ffmpeg_handles.h"
#include "decode/film_clock.h"
#include "decode/inverse_telecine.h"
#include "decode/source_options.h"
#include "decode/tone_mapping.h"

namespace qm {

class SubtitleCopy;

struct FilterGraphFreer {
  void operator()(AVFilterGraph* graph) const { avfilter_graph_free(&graph); }
};
using FilterGraphPtr = std::unique_ptr<AVFilterGraph, FilterGraphFreer>;

// The pictures one step hands to the next.
struct PictureShape {
  int32_t width = 0;
  int32_t height = 0;
  AVPixelFormat format = AV_PIX_FMT_NONE;
  AVRational sampleAspect{0, 1};  // 0/1 = unknown
  AVRational frameRate{0, 1};     // 0/1 = the stream's own
};

// What the pictures of one stream need.
struct PictureFixes {
  // Deinterlacing: every frame, only frames the decoder flags as interlaced, or none until
  // the first flagged frame arrives (then flagged frames from there on).
  bool deinterlaceAll = false;
  bool deinterlaceFlagged = false;
  bool watchForInterlace = false;
  int fieldParity = -1;  // -1 = each frame's own flag, 0 = top field first, 1 = bottom first
  // Turning upright: a transpose direction ("clock", "cclock", "clock_flip", "cclock_flip"
  // or empty), then mirror images.
  std::string transpose;
  bool hflip = false;
  bool vflip = false;
  // Text subtitles rendered by libass from `subtitleFile`; subtitleNumber picks one of the
  // file's subtitle streams (-1 = a subtitle file of its own).
  std::string subtitleFile;
  int subtitleNumber = -1;
  bool subtitleStyle = false;  // plain text gets a style sized for the small screen
  int64_t subtitleOffset = 0;  // stream time at which the subtitle file's time 0 falls
  std::shared_ptr<const SubtitleCopy> subtitleCopy;  // keeps a bounded copy at subtitleFile
  // Picture subtitles laid over the stored picture, from this stream of the same file;
  // only the subpictures marked forced when forcedSubpicturesOnly.
  const AVStream* bitmapSubtitles = nullptr;
  bool forcedSubpicturesOnly = false;
  // The file to read them from on a reader of their own (empty: their packets come with
  // the movie's, through decodeSubtitle), and what stops that reader.
  std::string bitmapSubtitleFile;
  AVIOInterruptCB bitmapSubtitleInterrupt{};
  // Film brought back from telecine, before any other fix; it deinterlaces what is left
  // itself.
  FilmRestoration film;
  // HDR brought to SDR, after the film and before the subtitles.
  ToneMapping toneMapping;

  bool anyFromStart() const {
    return deinterlaceAll || deinterlaceFlagged || !transpose.empty() || hflip || vflip ||
           !subtitleFile.empty() || bitmapSubtitles != nullptr ||
           film.cadence != FilmCadence::None || toneMapping.enabled();
  }
};

// The turn and mirror a display matrix asks for, as a player applies it.
void AddRotationFixes(const int32_t* displayMatrix, PictureFixes& fixes);

// Everything the pictures of `video` (a stream of the file at `path`) need under the
// user's options. A choice that cannot be met is said in `note`; false (and `error` says
// why) when the chosen subtitles cannot be burnt in at all.
bool PlanPictureFixes(const AVFormatContext* format, const AVStream* video, const std::string& path,
                      const SourceOptions& options, PictureFixes& fixes, std::string& note,
                      std::string& error);

class VideoFilterGraph {
 public:
  // Builds the graph when a fix is needed from the first picture on. False (and `error`
  // says why) when the filters refuse, e.g. subtitles that cannot be decoded. Film or HDR
  // fixes the filters refuse are left out, and note() says so.
  bool open(const PictureFixes& fixes, const PictureShape& input, AVRational timeBase,
            AVRational frameRate, std::string& error);

  // The pictures that come out: the input's shape when no graph is built. Its frame rate
  // is the film's after inverse telecine.
  const PictureShape& output() const { return output_; }
  // A fix that had to be left out, said for the user; empty when none.
  const std::string& note() const { return note_; }
  // The output's shape at the input's scale: the output() of a picture that the HDR
  // mapping brings down, as it is turned but not scaled.
  const PictureShape& shownShape() const { return shown_; }

  // The file's stream whose packets go to decodeSubtitle; -1 when none.
  int subtitleStream() const {
    return fixes_.bitmapSubtitles != nullptr && !bitmaps_.readsApart()
               ? fixes_.bitmapSubtitles->index
               : -1;
  }
  void decodeSubtitle(const AVPacket* packet) { bitmaps_.decode(packet); }
  // Before the first picture: the movie is read from `timeUs` (AV_TIME_BASE, the file's own
  // clock) on; a subtitle track read apart follows.
  void seekSubtitles(int64_t timeUs) { bitmaps_.seek(timeUs); }

  // Passes one decoded frame on: through the graph when there is one, else as it is.
  template <class Deliver>
  void push(const AVFrame* frame, Deliver&& deliver) {
    if (!graph_ && !(fixes_.watchForInterlace && frame->interlaced_frame && !broken_)) {
      deliver(frame);
      return;
    }
    if (!fits(frame)) {
      flush(deliver);
      if (!rebuild(frame)) {
        deliver(frame);  // the picture stays as it is rather than getting lost
        return;
      }
    }
    if (!feed(frame)) return;
    while (const AVFrame* out = pull()) deliver(out);
  }

  // Hands on what the graph still holds at the end of the stream.
  template <class Deliver>
  void flush(Deliver&& deliver) {
    if (!graph_ || !feed(nullptr)) return;
    while (const AVFrame* out = pull()) deliver(out);
    graph_.reset();
  }

 private:
  bool fits(const AVFrame* frame) const;
  bool rebuild(const AVFrame* frame);
  bool build(const PictureShape& input, std::string& error);
  bool appendSteps(AVFilterContext** last, const std::vector<FilterStep>& steps, int& result);
  bool feed(const AVFrame* frame);
  int64_t timeOf(const AVFrame* frame);
  const AVFrame* pull();

  PictureFixes fixes_;
  PictureShape input_;
  PictureShape output_;
  PictureShape shown_;
  PictureShape canvas_;  // the picture subtitles' canvas
  AVRational timeBase_{1, 1};
  AVRational frameRate_{0, 1};
  int64_t lastPts_ = AV_NOPTS_VALUE;  // of the last picture fed, in timeBase_
  int64_t lastDuration_ = 0;
  AVRational sinkTimeBase_{1, 1};
  FilterGraphPtr graph_;
  AVFilterContext* source_ = nullptr;  // owned by graph_
  AVFilterContext* sink_ = nullptr;
  AVFilterContext* subtitleSource_ = nullptr;  // the overlay's second input
  BitmapSubtitles bitmaps_;
  FramePtr subtitle_;
  FramePtr in_;
  FramePtr out_;
  bool broken_ = false;
  std::optional<FilmClock> filmClock_;
  std::string note_;
};

}  // namespace qm
