#include <gtest/gtest.h>

#include <string>

#include "decode/ffmpeg_stream_decoder.h"

namespace qm {
namespace {

// Frame times come from the best-effort time stamp, counted from the file start; a frame
// without one follows on from the frame before it.
TEST(StreamDecoderTest, FramesWithoutTimeStampsFollowOnFromThePreviousOne) {
  FormatContextPtr format(avformat_alloc_context());
  ASSERT_TRUE(format);
  AVStream* stream = avformat_new_stream(format.get(), nullptr);
  ASSERT_NE(stream, nullptr);
  stream->time_base = {1, 90000};
  stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  stream->codecpar->codec_id = AV_CODEC_ID_RAWVIDEO;
  stream->codecpar->format = AV_PIX_FMT_YUV420P;
  stream->codecpar->width = 16;
  stream->codecpar->height = 16;

  StreamDecoder decoder;
  std::string error;
  ASSERT_TRUE(decoder.open(stream, error)) << error;

  FramePtr frame(av_frame_alloc());
  const int64_t fileStartHns = 3600 * int64_t{10000000};
  const int64_t frameHns = 400000;
  struct Step {
    int64_t stamp90kHz;
    int64_t expectedHns;
  };
  const Step steps[] = {
      {3600 * int64_t{90000}, 0},
      {3600 * int64_t{90000} + 3600, 400000},
      {AV_NOPTS_VALUE, 800000},
      {AV_NOPTS_VALUE, 1200000},
      {3600 * int64_t{90000} + 18000, 2000000},  // a stamp again wins over the guess
      {AV_NOPTS_VALUE, 2400000},
  };
  for (const Step& step : steps) {
    frame->best_effort_timestamp = step.stamp90kHz;
    EXPECT_EQ(decoder.frameStartHns(frame.get(), fileStartHns, frameHns), step.expectedHns);
  }
}

}  // namespace
}  // namespace qm
