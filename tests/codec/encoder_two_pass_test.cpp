#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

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
// that decodes differently the second time); the encoder must carry on, not fail or crash.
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
    for (int i = 0; i < frames; ++i) {
      EncodedFrame frame;
      encoder->encode(picture, frame);
      samples += frame.bytes.empty() ? 0 : 1;
    }
    // The first pass may look ahead and hold pictures back until the end. Past the end of
    // its statistics the second pass may lose the one picture whose macroblock-tree record
    // is missing, but carries on with the rest.
    for (EncodedFrame frame; encoder->drain(frame);) ++samples;
    EXPECT_GE(samples, pass == EncoderPass::First ? frames : frames - 1)
        << "pass " << static_cast<int>(pass);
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
