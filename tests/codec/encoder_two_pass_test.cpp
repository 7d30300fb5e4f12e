#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "codec/x264_video_encoder.h"
#include "codec/xvid_video_encoder.h"
#include "support/encoder_test_support.h"

namespace qm {
namespace {

std::unique_ptr<VideoEncoder> OpenEncoder(VideoCodec format, const VideoEncoderParams& params,
                                          std::string& error) {
  if (format == VideoCodec::H264) return X264VideoEncoder::open(params, error);
  return XvidVideoEncoder::open(params, error);
}

class TwoPassTest : public ::testing::TestWithParam<VideoCodec> {};

// The movie-writing pass can see a frame or two more than the statistics pass (a source
// that decodes differently the second time); the encoder must carry on, not fail or crash,
// and every picture it gives keeps its place. H.264 ends its pictures where the first
// pass's statistics end: past them the library would lose a picture and put every later one
// a frame early.
TEST_P(TwoPassTest, SecondPassLongerThanTheFirstStillEncodes) {
  enctest::TempDir dir;
  const std::string stats = dir.file("stats.log");
  constexpr int kWidth = 96;
  constexpr int kHeight = 64;
  const std::vector<uint8_t> picture =
      enctest::SolidPicture(PixelFormat::YV12, kWidth, kHeight, enctest::kRed);
  for (EncoderPass pass : {EncoderPass::First, EncoderPass::Second}) {
    VideoEncoderParams params;
    params.bitrateKbps = 128;
    params.pass = pass;
    params.statsFile = stats;
    params.width = kWidth;
    params.height = kHeight;
    params.frameRate = {25, 1};
    std::string error;
    auto encoder = OpenEncoder(GetParam(), params, error);
    ASSERT_TRUE(encoder) << error;
    const int frames = pass == EncoderPass::First ? 10 : 20;
    int samples = 0;
    std::vector<int64_t> decodeOrder;
    auto take = [&](const EncodedFrame& frame) {
      if (frame.bytes.empty()) return;
      ++samples;
      decodeOrder.push_back(frame.decodeFrame);
      EXPECT_GE(frame.presentationFrame, frame.decodeFrame);
    };
    for (int i = 0; i < frames; ++i) {
      EncodedFrame frame;
      const bool encoded = encoder->encode(picture, frame);
      if (GetParam() == VideoCodec::H264 && pass == EncoderPass::Second) {
        EXPECT_EQ(encoded, i < 10) << i;
      }
      take(frame);
    }
    // The first pass may look ahead and hold pictures back until the end.
    for (EncodedFrame frame; encoder->drain(frame);) take(frame);
    const int expected = pass == EncoderPass::First || GetParam() == VideoCodec::H264 ? 10 : frames;
    EXPECT_EQ(samples, expected) << "pass " << static_cast<int>(pass);
    for (size_t k = 0; k < decodeOrder.size(); ++k) EXPECT_EQ(decodeOrder[k], int64_t(k));
    // Closing writes the first pass's statistics.
    encoder.reset();
    if (pass == EncoderPass::First) {
      ASSERT_TRUE(std::filesystem::exists(stats));
      EXPECT_GT(std::filesystem::file_size(stats), 0u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, TwoPassTest,
                         ::testing::Values(VideoCodec::H264, VideoCodec::Mpeg4),
                         [](const auto& info) {
                           return std::string(info.param == VideoCodec::H264 ? "H264" : "Mpeg4");
                         });

}  // namespace
}  // namespace qm
