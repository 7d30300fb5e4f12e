// Picture subtitles are shown by their own times, however far ahead of the pictures the
// track is read: the whole track is decoded first here, the worst a reader can do.
#include "decode/bitmap_subtitles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/subtitle_fixtures.h"

namespace qm {
namespace {

using test::BoxEvent;

struct FormatFree {
  void operator()(AVFormatContext* format) const { avformat_free_context(format); }
};

// A subtitle track of `codec` counting time in milliseconds, like the pictures below.
class Track {
 public:
  explicit Track(AVCodecID codec) : format_(avformat_alloc_context()) {
    stream_ = avformat_new_stream(format_.get(), nullptr);
    stream_->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
    stream_->codecpar->codec_id = codec;
    stream_->time_base = {1, 1000};
  }
  const AVStream* stream() const { return stream_; }

 private:
  std::unique_ptr<AVFormatContext, FormatFree> format_;
  AVStream* stream_ = nullptr;
};

// Decodes every event of the track into `subtitles` before any picture asks.
void DecodeAll(BitmapSubtitles& subtitles, AVCodecID codec, int canvasWidth, int canvasHeight,
               const std::vector<BoxEvent>& events) {
  const auto encoded = test::EncodeBoxEvents(codec, canvasWidth, canvasHeight, events);
  ASSERT_FALSE(encoded.empty());
  PacketPtr packet(av_packet_alloc());
  for (const test::EncodedEvent& event : encoded) {
    ASSERT_FALSE(event.bytes.empty());
    ASSERT_GE(av_new_packet(packet.get(), static_cast<int>(event.bytes.size())), 0);
    std::memcpy(packet->data, event.bytes.data(), event.bytes.size());
    packet->pts = packet->dts = event.startMs;
    packet->duration = event.durationMs;
    subtitles.decode(packet.get());
    av_packet_unref(packet.get());
  }
}

bool Drawn(const AVFrame* canvas, int x, int y) {
  return canvas->data[0][static_cast<int64_t>(y) * canvas->linesize[0] + 4 * x + 3] > 0;
}

// Which of the events (by the centre of its box) the canvas shows; -1 for none.
int ShownEvent(const AVFrame* canvas, const std::vector<BoxEvent>& events) {
  int shown = -1;
  for (size_t i = 0; i < events.size(); ++i) {
    const BoxEvent& e = events[i];
    if (Drawn(canvas, e.x + e.width / 2, e.y + e.height / 2)) {
      EXPECT_EQ(shown, -1) << "one event at a time";
      shown = static_cast<int>(i);
    }
  }
  return shown;
}

struct TimingCase {
  const char* name;
  AVCodecID codec;
  BitmapSubtitles::Events which;
  std::vector<BoxEvent> events;
  std::vector<std::pair<int64_t, int>> shownAt;  // picture time in ms, event shown (-1: none)
};

void PrintTo(const TimingCase& c, std::ostream* os) {
  *os << c.name;
}

class BitmapTiming : public ::testing::TestWithParam<TimingCase> {};

TEST_P(BitmapTiming, EachEventIsShownFromItsOwnStartToItsOwnEnd) {
  const TimingCase& c = GetParam();
  Track track(c.codec);
  BitmapSubtitles subtitles;
  std::string error;
  ASSERT_TRUE(subtitles.open(track.stream(), 720, 576, {1, 1000}, c.which, error)) << error;
  DecodeAll(subtitles, c.codec, 720, 576, c.events);
  for (const auto& [timeMs, expected] : c.shownAt) {
    const AVFrame* canvas = subtitles.canvasAt(timeMs);
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(ShownEvent(canvas, c.events), expected) << "at " << timeMs << " ms";
  }
}

// Boxes side by side at the bottom of a 720x576 canvas.
BoxEvent Box(int startMs, int endMs, int slot, bool forced = false) {
  return {startMs, endMs, 40 + 220 * slot, 480, 200, 50, forced};
}

const TimingCase kTimingCases[] = {
    // A DVB page states only a timeout of whole seconds; the next page or an empty one
    // ends it.
    {"DvbBackToBackAndCleared",
     AV_CODEC_ID_DVB_SUBTITLE,
     BitmapSubtitles::Events::All,
     {Box(1000, 2000, 0), Box(2000, 3000, 1)},
     {{0, -1}, {999, -1}, {1000, 0}, {1999, 0}, {2000, 1}, {2999, 1}, {3000, -1}, {9000, -1}}},
    // DVD times count in steps of 1024/90 ms, rounded down by the encoder: the ends fall
    // up to 11 ms early.
    {"DvdGapThenBackToBack",
     AV_CODEC_ID_DVD_SUBTITLE,
     BitmapSubtitles::Events::All,
     {Box(500, 1000, 0), Box(1500, 2000, 1), Box(2000, 3000, 2)},
     {{499, -1},
      {500, 0},
      {960, 0},
      {1200, -1},
      {1500, 1},
      {1960, 1},
      {2000, 2},
      {2960, 2},
      {3100, -1}}},
    {"DvdForcedOnly",
     AV_CODEC_ID_DVD_SUBTITLE,
     BitmapSubtitles::Events::ForcedOnly,
     {Box(500, 1000, 0), Box(1500, 2000, 1, true), Box(2000, 3000, 2)},
     {{700, -1}, {1500, 1}, {1960, 1}, {2000, -1}, {2700, -1}}},
    {"DvdAllWhenNotOnlyForced",
     AV_CODEC_ID_DVD_SUBTITLE,
     BitmapSubtitles::Events::All,
     {Box(500, 1000, 0), Box(1500, 2000, 1, true), Box(2000, 3000, 2)},
     {{700, 0}, {1700, 1}, {2700, 2}}},
};
INSTANTIATE_TEST_SUITE_P(Tracks, BitmapTiming, ::testing::ValuesIn(kTimingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BitmapCanvas, ADvbCanvasIsStretchedOverAPictureOfAnotherSize) {
  Track track(AV_CODEC_ID_DVB_SUBTITLE);
  BitmapSubtitles subtitles;
  std::string error;
  ASSERT_TRUE(
      subtitles.open(track.stream(), 1280, 720, {1, 1000}, BitmapSubtitles::Events::All, error))
      << error;
  // Bottom centre of the standard 720x576 DVB frame.
  DecodeAll(subtitles, AV_CODEC_ID_DVB_SUBTITLE, 720, 576, {{0, 1000, 260, 496, 200, 50}});
  const AVFrame* canvas = subtitles.canvasAt(500);
  ASSERT_NE(canvas, nullptr);
  ASSERT_EQ(canvas->width, 1280);
  int left = canvas->width, right = -1, top = canvas->height, bottom = -1;
  for (int y = 0; y < canvas->height; ++y) {
    for (int x = 0; x < canvas->width; ++x) {
      if (canvas->data[0][static_cast<int64_t>(y) * canvas->linesize[0] + 4 * x + 3] < 128) {
        continue;
      }
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  // 1280/720 wider and 720/576 taller: the box keeps its place and share of the frame.
  EXPECT_NEAR(left, 462, 2);
  EXPECT_NEAR(right, 817, 2);
  EXPECT_NEAR(top, 620, 2);
  EXPECT_NEAR(bottom, 682, 2);
}

}  // namespace
}  // namespace qm
