#include "decode/video_filter_graph.h"

#include <algorithm>
#include <cmath>

#include "decode/av_error_text.h"
#include "decode/stream_choice.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
}

namespace qm {
namespace {

// libass's size for a plain-text line, in the 288-line frame it lays text out on: about
// 17 of the PSP's 208 lines, which reads at arm's length on its screen.
constexpr const char* kSmallScreenStyle =
    "FontName=DejaVu Sans,FontSize=24,Outline=1.5,Shadow=0,MarginV=14";

// The rate of a telecined stream whose container does not state one.
constexpr AVRational kTelecineRate{30000, 1001};

// The shape of the pictures after the HDR mapping: smaller when it scales them.
PictureShape ShapeAfterToneMapping(const PictureShape& input, const ToneMapping& mapping) {
  PictureShape shape = input;
  if (mapping.enabled() && mapping.width > 0 && mapping.height > 0) {
    shape.width = mapping.width;
    shape.height = mapping.height;
  }
  return shape;
}

// Clamped far beyond any film so that sums of times stay within 64 bits.
constexpr int64_t kTimeLimit = int64_t{1} << 60;

std::string RationalText(AVRational value) {
  return std::to_string(value.num) + "/" + std::to_string(value.den);
}

// Adds `name` after `*last`, configured by `args` (may be empty); false when refused.
bool Append(AVFilterGraph* graph, AVFilterContext** last, const char* name, const std::string& args,
            int& result) {
  AVFilterContext* next = nullptr;
  result = avfilter_graph_create_filter(&next, avfilter_get_by_name(name), name,
                                        args.empty() ? nullptr : args.c_str(), nullptr, graph);
  if (result < 0) return false;
  result = avfilter_link(*last, 0, next, 0);
  if (result < 0) return false;
  *last = next;
  return true;
}

// The subtitles filter takes its file name as an option rather than in an argument
// string, so that no character of a path needs escaping.
bool AppendSubtitles(AVFilterGraph* graph, AVFilterContext** last, const PictureFixes& fixes,
                     int& result) {
  const AVFilter* filter = avfilter_get_by_name("subtitles");
  if (filter == nullptr) {
    result = AVERROR_FILTER_NOT_FOUND;
    return false;
  }
  AVFilterContext* next = avfilter_graph_alloc_filter(graph, filter, "subtitles");
  if (next == nullptr) {
    result = AVERROR(ENOMEM);
    return false;
  }
  result = av_opt_set(next, "filename", fixes.subtitleFile.c_str(), AV_OPT_SEARCH_CHILDREN);
  if (result >= 0 && fixes.subtitleNumber >= 0) {
    result = av_opt_set_int(next, "stream_index", fixes.subtitleNumber, AV_OPT_SEARCH_CHILDREN);
  }
  if (result >= 0 && fixes.subtitleStyle) {
    result = av_opt_set(next, "force_style", kSmallScreenStyle, AV_OPT_SEARCH_CHILDREN);
  }
  if (result >= 0) result = avfilter_init_str(next, nullptr);
  if (result >= 0) result = avfilter_link(*last, 0, next, 0);
  if (result < 0) return false;
  *last = next;
  return true;
}

// Lays the subtitle canvas, fed into a second source of its own, over the picture.
bool AppendOverlay(AVFilterGraph* graph, AVFilterContext** last, const PictureShape& input,
                   AVRational timeBase, AVFilterContext** canvasSource, int& result) {
  const std::string args = "video_size=" + std::to_string(input.width) + "x" +
                           std::to_string(input.height) +
                           ":pix_fmt=" + std::to_string(AV_PIX_FMT_RGBA) +
                           ":time_base=" + RationalText(timeBase) + ":pixel_aspect=1/1";
  result = avfilter_graph_create_filter(canvasSource, avfilter_get_by_name("buffer"), "canvas",
                                        args.c_str(), nullptr, graph);
  if (result < 0) return false;
  AVFilterContext* overlay = nullptr;
  result = avfilter_graph_create_filter(&overlay, avfilter_get_by_name("overlay"), "overlay",
                                        "eof_action=pass:repeatlast=0", nullptr, graph);
  if (result < 0) return false;
  if ((result = avfilter_link(*last, 0, overlay, 0)) < 0) return false;
  if ((result = avfilter_link(*canvasSource, 0, overlay, 1)) < 0) return false;
  *last = overlay;
  return true;
}

}  // namespace

void AddRotationFixes(const int32_t* matrix, PictureFixes& fixes) {
  if (matrix == nullptr) return;
  // The matrix states a counter-clockwise angle; a player turns the picture clockwise by it.
  double theta = -std::round(av_display_rotation_get(matrix));
  if (std::isnan(theta)) return;
  theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
  if (std::fabs(theta - 90) < 1.0) {
    fixes.transpose = matrix[3] > 0 ? "cclock_flip" : "clock";
  } else if (std::fabs(theta - 180) < 1.0) {
    fixes.hflip = matrix[0] < 0;
    fixes.vflip = matrix[4] < 0;
  } else if (std::fabs(theta - 270) < 1.0) {
    fixes.transpose = matrix[3] < 0 ? "clock_flip" : "cclock";
  } else if (std::fabs(theta) < 1.0) {
    fixes.vflip = matrix[4] < 0;
  }
  // Other angles would need a picture larger than the stored one; it stays as stored.
}

bool PlanPictureFixes(const AVFormatContext* format, const AVStream* video, const std::string& path,
                      const SourceOptions& options, PictureFixes& fixes, std::string& note,
                      std::string& error) {
  fixes = PictureFixes{};
  const AVCodecParameters* parameters = video->codecpar;
  const AVFieldOrder order = parameters->field_order;
  const bool interlacedStream =
      order == AV_FIELD_TT || order == AV_FIELD_BB || order == AV_FIELD_TB || order == AV_FIELD_BT;
  switch (options.deinterlace) {
    case DeinterlaceMode::Always:
      fixes.deinterlaceAll = true;
      if (interlacedStream)
        fixes.fieldParity = (order == AV_FIELD_TT || order == AV_FIELD_TB) ? 0 : 1;
      break;
    case DeinterlaceMode::Auto:
      fixes.deinterlaceFlagged = interlacedStream;
      fixes.watchForInterlace = !interlacedStream;
      break;
    case DeinterlaceMode::Never:
      break;
  }

  AddRotationFixes(reinterpret_cast<const int32_t*>(
                       av_stream_get_side_data(video, AV_PKT_DATA_DISPLAYMATRIX, nullptr)),
                   fixes);

  // Forced subpictures follow the language of the sound chosen alongside.
  const StreamPick sound =
      PickAudioStream(format, options.audioTrack,
                      av_find_best_stream(const_cast<AVFormatContext*>(format), AVMEDIA_TYPE_AUDIO,
                                          -1, video->index, nullptr, 0));
  const SubtitlePick pick = PickSubtitles(
      format, options.subtitles,
      sound.index >= 0 ? StreamLanguage(format->streams[sound.index]) : std::string_view());
  note = pick.note;
  if (pick.kind == SubtitlePick::Kind::File) {
    fixes.subtitleFile = pick.file;
    // An .ass/.ssa file brings its own styles, whatever the case of its name.
    const std::string extension = SubtitleFileExtension(pick.file);
    fixes.subtitleStyle = extension != "ass" && extension != "ssa";
    // A separate subtitle file counts from the start of the movie.
    if (format->start_time != AV_NOPTS_VALUE) {
      fixes.subtitleOffset = av_rescale_q(format->start_time, AV_TIME_BASE_Q, video->time_base);
    }
  } else if (pick.kind == SubtitlePick::Kind::Stream) {
    const AVCodecID codec = format->streams[pick.index]->codecpar->codec_id;
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec);
    if (descriptor != nullptr && (descriptor->props & AV_CODEC_PROP_BITMAP_SUB) != 0) {
      fixes.bitmapSubtitles = format->streams[pick.index];
      fixes.forcedSubpicturesOnly = pick.forcedOnly;
      return true;
    }
    if (descriptor == nullptr || (descriptor->props & AV_CODEC_PROP_TEXT_SUB) == 0) {
      const std::string why =
          std::string("its ") + avcodec_get_name(codec) + " subtitles cannot be burnt in";
      // Subtitles nobody asked for by name never stop a conversion.
      if (options.subtitles == "forced") {
        note = why;
        return true;
      }
      error = why;
      return false;
    }
    fixes.subtitleFile = path;
    fixes.subtitleNumber = pick.subtitleNumber;
    fixes.subtitleStyle = codec != AV_CODEC_ID_ASS && codec != AV_CODEC_ID_SSA;
  }
  return true;
}

bool VideoFilterGraph::open(const PictureFixes& fixes, const PictureShape& input,
                            AVRational timeBase, AVRational frameRate, std::string& error) {
  fixes_ = fixes;
  input_ = input;
  output_ = input;
  timeBase_ = timeBase;
  frameRate_ = frameRate;
  note_.clear();
  in_.reset(av_frame_alloc());
  out_.reset(av_frame_alloc());
  subtitle_.reset(av_frame_alloc());
  if (!in_ || !out_ || !subtitle_) {
    error = "out of memory";
    return false;
  }
  // The canvas is laid over the picture where it has the size the HDR mapping gives it.
  canvas_ = ShapeAfterToneMapping(input, fixes_.toneMapping);
  if (fixes_.bitmapSubtitles != nullptr &&
      !bitmaps_.open(fixes_.bitmapSubtitles, canvas_.width, canvas_.height, timeBase,
                     fixes_.forcedSubpicturesOnly ? BitmapSubtitles::Events::ForcedOnly
                                                  : BitmapSubtitles::Events::All,
                     error)) {
    // Forced subpictures nobody asked for by name never stop a conversion.
    if (!fixes_.forcedSubpicturesOnly) return false;
    error.clear();
    fixes_.bitmapSubtitles = nullptr;
  }
  if (fixes_.bitmapSubtitles != nullptr && !fixes_.bitmapSubtitleFile.empty()) {
    bitmaps_.readApart(fixes_.bitmapSubtitleFile, fixes_.bitmapSubtitles->index,
                       fixes_.bitmapSubtitleInterrupt);
  }
  if (fixes_.anyFromStart() && !build(input, error)) {
    const bool mapping = fixes_.toneMapping.enabled();
    if (!mapping && fixes_.film.cadence == FilmCadence::None) return false;
    // Those filters may refuse an unusual picture layout: the movie is made without them
    // rather than not at all. When it fails without them too, the fault is another's.
    fixes_.film = FilmRestoration{};
    fixes_.toneMapping = ToneMapping{};
    if (fixes_.anyFromStart() && !build(input, error)) return false;
    note_ = mapping ? "the HDR picture could not be mapped to SDR"
                    : "the film could not be brought back from telecine";
  }
  if (fixes_.film.cadence != FilmCadence::None) {
    output_.frameRate = kFilmRate;
    filmClock_.emplace(timeBase_, kFilmRate);
  }
  shown_ = output_;
  const PictureShape mapped = ShapeAfterToneMapping(input, fixes_.toneMapping);
  if (mapped.width != input.width || mapped.height != input.height) {
    // A quarter turn swaps the sides.
    const bool turned = !fixes_.transpose.empty();
    shown_.width = turned ? input.height : input.width;
    shown_.height = turned ? input.width : input.height;
  }
  return true;
}

bool VideoFilterGraph::appendSteps(AVFilterContext** last, const std::vector<FilterStep>& steps,
                                   int& result) {
  for (const FilterStep& step : steps) {
    if (!Append(graph_.get(), last, step.name, step.args, result)) return false;
  }
  return true;
}

bool VideoFilterGraph::build(const PictureShape& input, std::string& error) {
  graph_.reset(avfilter_graph_alloc());
  if (!graph_) {
    error = "out of memory";
    return false;
  }
  AVFilterGraph* graph = graph_.get();
  const AVPixelFormat format = input.format != AV_PIX_FMT_NONE ? input.format : AV_PIX_FMT_YUV420P;
  std::string args = "video_size=" + std::to_string(input.width) + "x" +
                     std::to_string(input.height) + ":pix_fmt=" + std::to_string(format) +
                     ":time_base=" + RationalText(timeBase_) +
                     ":pixel_aspect=" + RationalText(input.sampleAspect);
  const bool decimating = fixes_.film.cadence == FilmCadence::Hard;
  // Decimation works out its own rate from the stream's, which telecine makes 29.97.
  const AVRational rate = frameRate_.num > 0 && frameRate_.den > 0
                              ? frameRate_
                              : (decimating ? kTelecineRate : frameRate_);
  if (rate.num > 0 && rate.den > 0) args += ":frame_rate=" + RationalText(rate);
  int result = avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in",
                                            args.c_str(), nullptr, graph);
  AVFilterContext* last = source_;
  bool ok = result >= 0;
  const char* what = "the picture filters could not be set up";
  if (ok && decimating) ok = appendSteps(&last, InverseTelecineSteps(fixes_.film), result);
  if (ok && (fixes_.deinterlaceAll || fixes_.deinterlaceFlagged) && !decimating) {
    // One picture out per picture in, so the frame-rate grid stays as it is.
    ok = Append(graph, &last, "bwdif",
                "mode=send_frame:parity=" + std::to_string(fixes_.fieldParity) +
                    ":deint=" + (fixes_.deinterlaceAll ? "all" : "interlaced"),
                result);
  }
  if (ok) ok = appendSteps(&last, ToneMappingSteps(fixes_.toneMapping), result);
  if (ok && fixes_.bitmapSubtitles != nullptr) {
    what = "the subtitles cannot be laid over the picture";
    // The canvas keeps its size when a picture of another size makes the graph anew.
    ok = AppendOverlay(graph, &last, canvas_, timeBase_, &subtitleSource_, result);
  }
  if (ok && !fixes_.transpose.empty()) {
    ok = Append(graph, &last, "transpose", "dir=" + fixes_.transpose, result);
  }
  if (ok && fixes_.hflip) ok = Append(graph, &last, "hflip", {}, result);
  if (ok && fixes_.vflip) ok = Append(graph, &last, "vflip", {}, result);
  if (ok && !fixes_.subtitleFile.empty()) {
    what = "the subtitles cannot be read";
    ok = AppendSubtitles(graph, &last, fixes_, result);
  }
  if (ok) {
    what = "the picture filters could not be set up";
    result = avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out",
                                          nullptr, nullptr, graph);
    ok = result >= 0 && (result = avfilter_link(last, 0, sink_, 0)) >= 0;
  }
  if (ok && (result = avfilter_graph_config(graph, nullptr)) < 0) ok = false;
  if (!ok) {
    error = std::string(what) + " (" + AvErrorText(result) + ")";
    graph_.reset();
    source_ = nullptr;
    sink_ = nullptr;
    subtitleSource_ = nullptr;
    return false;
  }
  input_ = input;
  input_.format = format;
  output_.width = av_buffersink_get_w(sink_);
  output_.height = av_buffersink_get_h(sink_);
  output_.format = static_cast<AVPixelFormat>(av_buffersink_get_format(sink_));
  output_.sampleAspect = av_buffersink_get_sample_aspect_ratio(sink_);
  sinkTimeBase_ = av_buffersink_get_time_base(sink_);
  return true;
}

bool VideoFilterGraph::fits(const AVFrame* frame) const {
  if (!graph_) return false;
  if (fixes_.watchForInterlace && frame->interlaced_frame && !fixes_.deinterlaceFlagged &&
      !fixes_.deinterlaceAll) {
    return false;
  }
  return frame->width == input_.width && frame->height == input_.height &&
         frame->format == input_.format;
}

bool VideoFilterGraph::rebuild(const AVFrame* frame) {
  if (fixes_.watchForInterlace && frame->interlaced_frame) fixes_.deinterlaceFlagged = true;
  PictureShape shape = input_;
  shape.width = frame->width;
  shape.height = frame->height;
  shape.format = static_cast<AVPixelFormat>(frame->format);
  std::string error;
  if (build(shape, error)) return true;
  broken_ = true;
  return false;
}

bool VideoFilterGraph::feed(const AVFrame* frame) {
  int result = 0;
  if (frame == nullptr) {
    const int canvasEnded =
        subtitleSource_ != nullptr ? av_buffersrc_add_frame_flags(subtitleSource_, nullptr, 0) : 0;
    result = av_buffersrc_add_frame_flags(source_, nullptr, 0);
    if (canvasEnded < 0) result = canvasEnded;
  } else {
    const int64_t pts = timeOf(frame);
    // The canvas goes in with every picture, so that the overlay never waits for a
    // subtitle that may be minutes away.
    const AVFrame* canvas = subtitleSource_ != nullptr ? bitmaps_.canvasAt(pts) : nullptr;
    if (canvas != nullptr && pts != AV_NOPTS_VALUE) {
      if (av_frame_ref(subtitle_.get(), canvas) < 0) return false;
      subtitle_->pts = pts - fixes_.subtitleOffset;
      result = av_buffersrc_add_frame_flags(subtitleSource_, subtitle_.get(), 0);
      av_frame_unref(subtitle_.get());
      if (result < 0) return false;
    }
    result = av_frame_ref(in_.get(), frame);
    if (result < 0) return false;
    // libass places text by the time of each picture counted like the subtitle file's.
    if (pts != AV_NOPTS_VALUE) in_->pts = pts - fixes_.subtitleOffset;
    result = av_buffersrc_add_frame_flags(source_, in_.get(), 0);
    av_frame_unref(in_.get());
  }
  return result >= 0;
}

int64_t VideoFilterGraph::timeOf(const AVFrame* frame) {
  int64_t pts = frame->best_effort_timestamp;
  // A picture the decoder could not time (the last of an MPEG stream may be one) follows
  // the one before it: the overlay pairs picture and canvas by their times.
  if (pts == AV_NOPTS_VALUE && lastPts_ != AV_NOPTS_VALUE) pts = lastPts_ + lastDuration_;
  if (pts == AV_NOPTS_VALUE) return pts;
  lastPts_ = std::clamp(pts, -kTimeLimit, kTimeLimit);
  const bool rateKnown = frameRate_.num > 0 && frameRate_.den > 0;
  lastDuration_ = frame->pkt_duration > 0 ? frame->pkt_duration
                  : rateKnown             ? av_rescale_q(1, av_inv_q(frameRate_), timeBase_)
                                          : 1;
  lastDuration_ = std::clamp<int64_t>(lastDuration_, 1, kTimeLimit);
  return lastPts_;
}

const AVFrame* VideoFilterGraph::pull() {
  av_frame_unref(out_.get());
  if (av_buffersink_get_frame(sink_, out_.get()) < 0) return nullptr;
  AVFrame* frame = out_.get();
  const int64_t ownTime = frame->best_effort_timestamp;
  // Deinterlacers count time in half frames; the decoding graph counts in the stream's units.
  // A picture that went in untimed may come out a tick away from AV_NOPTS_VALUE.
  const bool timed = frame->pts > -kTimeLimit && frame->pts < kTimeLimit;
  frame->best_effort_timestamp =
      timed ? av_rescale_q(frame->pts, sinkTimeBase_, timeBase_) + fixes_.subtitleOffset
            : AV_NOPTS_VALUE;
  if (filmClock_) {
    frame->best_effort_timestamp = filmClock_->place(frame->best_effort_timestamp, ownTime);
    frame->pkt_duration = 0;  // one film picture, the stream's new rate
  }
  return frame;
}

}  // namespace qm
