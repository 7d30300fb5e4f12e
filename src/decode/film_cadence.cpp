#include "decode/film_cadence.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "decode/ffmpeg_stream_decoder.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace qm {
namespace {

// A field changed by less than a third of its partner is the same field shown again.
constexpr double kRepeatRatio = 3.0;
// Mean luma changes below this are compression noise on a still picture.
constexpr double kMotion = 1.0;
// The pattern of five pictures repeats a field at the same place every cycle.
constexpr int kCycle = 5;
// Found in at least 3 in 10 moving pictures: pure film has 2 in 5, so at least three
// quarters of the motion is film.
constexpr int kFilmShareTenths = 3;
constexpr int kMinEvidence = 12;
// Enough to judge: this much motion, or this many pictures (30 s), or this many flags; or,
// after half that motion, a share of film far from the line either way.
constexpr int kSettlingMotion = 300;
constexpr int kSettlingPictures = 900;
constexpr int kSettlingFlags = 30;
constexpr int kClearFilmHundredths = 35;
constexpr int kClearVideoHundredths = 10;
// Film repeats a field in two of every five moving pictures: this much motion without a
// single repeat is video (or film whose first seconds are video), and most streams at
// 29.97 are video, so they are let go early.
constexpr int kNoRepeatMotion = 45;
// The most of a picture compared: a DVD picture whole, larger ones sampled.
constexpr int kMaxLinePairs = 288;
constexpr int kMaxSamplesPerLine = 180;
// Packets read before giving up on a stream that yields no pictures.
constexpr int kMaxPackets = 20000;

enum class Repeat { None, Top, Bottom };

Repeat RepeatedField(const FieldChange& change) {
  const double top = change.topChange;
  const double bottom = change.bottomChange;
  if (std::max(top, bottom) < kMotion) return Repeat::None;
  if (top * kRepeatRatio < bottom) return Repeat::Top;
  if (bottom * kRepeatRatio < top) return Repeat::Bottom;
  return Repeat::None;
}

// Reads luma sample x of row y, scaled to 8 bits.
class LumaReader {
 public:
  explicit LumaReader(const AVFrame* frame) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    if (desc == nullptr || (desc->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BE |
                                           AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL)) != 0) {
      return;
    }
    // RGB pictures are judged by their green, which carries most of the light.
    const AVComponentDescriptor& luma =
        desc->comp[(desc->flags & AV_PIX_FMT_FLAG_RGB) != 0 ? 1 : 0];
    if (luma.depth < 8 || luma.depth > 16 || frame->data[luma.plane] == nullptr) return;
    plane_ = frame->data[luma.plane] + luma.offset;
    lineBytes_ = frame->linesize[luma.plane];
    step_ = luma.step;
    wide_ = luma.depth > 8;
    shift_ = luma.depth - 8;
  }
  bool usable() const { return plane_ != nullptr; }
  int at(int x, int y) const {
    const uint8_t* p =
        plane_ + static_cast<ptrdiff_t>(y) * lineBytes_ + static_cast<ptrdiff_t>(x) * step_;
    if (!wide_) return *p;
    return (p[0] | (p[1] << 8)) >> shift_;
  }

 private:
  const uint8_t* plane_ = nullptr;
  int lineBytes_ = 0;
  int step_ = 1;
  bool wide_ = false;
  int shift_ = 0;
};

double FrameRate(const AVStream* stream) {
  AVRational rate = stream->avg_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) rate = stream->r_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) return 0;
  return av_q2d(rate);
}

}  // namespace

FieldChange MeasureFieldChange(const AVFrame* previous, const AVFrame* current) {
  FieldChange change;
  if (previous->width != current->width || previous->height != current->height ||
      previous->format != current->format || current->width <= 0 || current->height < 2) {
    return change;
  }
  const LumaReader before(previous);
  const LumaReader after(current);
  if (!before.usable() || !after.usable()) return change;
  // Both lines of evenly spread pairs (a line of each field), and evenly spread samples
  // along them: enough to see motion, and a bounded cost however large the picture.
  const int pairStep = std::max(1, current->height / 2 / kMaxLinePairs);
  const int xStep = std::max(1, current->width / kMaxSamplesPerLine);
  int64_t sums[2] = {0, 0};
  int64_t counts[2] = {0, 0};
  for (int pair = 0; 2 * pair + 1 < current->height; pair += pairStep) {
    for (int field = 0; field < 2; ++field) {
      const int y = 2 * pair + field;
      for (int x = 0; x < current->width; x += xStep) {
        sums[field] += std::abs(after.at(x, y) - before.at(x, y));
        ++counts[field];
      }
    }
  }
  change.topChange = counts[0] > 0 ? static_cast<double>(sums[0]) / counts[0] : 0;
  change.bottomChange = counts[1] > 0 ? static_cast<double>(sums[1]) / counts[1] : 0;
  return change;
}

int CadenceJudge::movingPictures() const {
  return static_cast<int>(std::count_if(changes_.begin(), changes_.end(), [](const FieldChange& c) {
    return std::max(c.topChange, c.bottomChange) >= kMotion;
  }));
}

// Repeated fields with a repeat of the same field one cycle before or after: the pattern,
// rather than a picture that happened to move in one field only.
int CadenceJudge::cadencedRepeats() const {
  const int n = static_cast<int>(changes_.size());
  int count = 0;
  for (int i = 0; i < n; ++i) {
    const Repeat repeat = RepeatedField(changes_[i]);
    if (repeat == Repeat::None) continue;
    const bool before = i >= kCycle && RepeatedField(changes_[i - kCycle]) == repeat;
    const bool after = i + kCycle < n && RepeatedField(changes_[i + kCycle]) == repeat;
    if (before || after) ++count;
  }
  return count;
}

int CadenceJudge::repeatFlags() const {
  return static_cast<int>(std::count_if(changes_.begin(), changes_.end(),
                                        [](const FieldChange& c) { return c.repeatFlag; }));
}

bool CadenceJudge::settled() const {
  const int moving = movingPictures();
  if (static_cast<int>(changes_.size()) >= kSettlingPictures || moving >= kSettlingMotion ||
      repeatFlags() >= kSettlingFlags) {
    return true;
  }
  const int repeats = cadencedRepeats();
  if (moving >= kNoRepeatMotion && repeats == 0 && repeatFlags() == 0) return true;
  if (moving < kSettlingMotion / 2) return false;
  return repeats * 100 >= moving * kClearFilmHundredths ||
         repeats * 100 < moving * kClearVideoHundredths;
}

FilmCadence CadenceJudge::verdict(InverseTelecineMode mode) const {
  if (mode == InverseTelecineMode::Off) return FilmCadence::None;
  const int pictures = static_cast<int>(changes_.size());
  const int flags = repeatFlags();
  // Soft film flags every other picture; a stream of video flags none.
  const bool flagged = flags * 10 >= pictures * kFilmShareTenths && flags > 0;
  if (mode == InverseTelecineMode::On) return flagged ? FilmCadence::Soft : FilmCadence::Hard;
  if (flagged && flags >= kMinEvidence) return FilmCadence::Soft;
  const int repeats = cadencedRepeats();
  if (repeats >= kMinEvidence && repeats * 10 >= movingPictures() * kFilmShareTenths) {
    return FilmCadence::Hard;
  }
  return FilmCadence::None;
}

bool MayBeTelecined(const AVStream* stream, bool forced) {
  const double fps = FrameRate(stream);
  // 30000/1001, also where a container rounds it.
  if (fps < 29.9 || fps > 30.01) return false;
  if (forced) return true;
  const AVFieldOrder order = stream->codecpar->field_order;
  const bool interlaced =
      order == AV_FIELD_TT || order == AV_FIELD_BB || order == AV_FIELD_TB || order == AV_FIELD_BT;
  return interlaced || stream->codecpar->codec_id == AV_CODEC_ID_MPEG2VIDEO;
}

FilmCadence DetectFilmCadence(const std::string& path, int streamIndex, InverseTelecineMode mode,
                              const AVIOInterruptCB& interrupt) {
  CadenceJudge judge;
  if (mode == InverseTelecineMode::Off) return FilmCadence::None;
  AVFormatContext* raw = avformat_alloc_context();
  if (raw == nullptr) return judge.verdict(mode);
  raw->interrupt_callback = interrupt;
  // On failure avformat_open_input frees the context itself.
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return judge.verdict(mode);
  FormatContextPtr format(raw);
  if (avformat_find_stream_info(raw, nullptr) < 0 || streamIndex < 0 ||
      static_cast<unsigned>(streamIndex) >= raw->nb_streams) {
    return judge.verdict(mode);
  }
  for (unsigned i = 0; i < raw->nb_streams; ++i) {
    if (static_cast<int>(i) != streamIndex) raw->streams[i]->discard = AVDISCARD_ALL;
  }
  StreamDecoder decoder;
  std::string why;
  FramePtr previous(av_frame_alloc());
  PacketPtr packet(av_packet_alloc());
  if (!previous || !packet || !decoder.open(raw->streams[streamIndex], why)) {
    return judge.verdict(mode);
  }
  bool first = true;
  auto onFrame = [&](const AVFrame* frame) {
    FieldChange change;
    if (!first) change = MeasureFieldChange(previous.get(), frame);
    first = false;
    change.repeatFlag = frame->repeat_pict > 0 && frame->interlaced_frame == 0;
    judge.add(change);
    av_frame_unref(previous.get());
    if (av_frame_ref(previous.get(), frame) < 0) first = true;
  };
  for (int packets = 0; packets < kMaxPackets && !judge.settled(); ++packets) {
    if (av_read_frame(raw, packet.get()) < 0) break;
    if (packet->stream_index == streamIndex) decoder.decode(packet.get(), onFrame);
    av_packet_unref(packet.get());
  }
  return judge.verdict(mode);
}

}  // namespace qm
