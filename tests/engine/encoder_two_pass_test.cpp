/*
 * Runs each encoder through a two-pass encode that shares one statistics file. The second pass
 * gets 20 frames where the first got 10, and every frame must still produce output. A new encoder
 * is built for each pass, so the statistics file path is the only state carried between passes.
 * The suite runs once for H.264 and once for MPEG-4.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "encoder_test_support.h"
#include "engine/h264_video_encoder.h"
#include "engine/mpeg4_video_encoder.h"

namespace qm {
namespace {

// Any codec other than H264 gets the MPEG-4 encoder.
std::unique_ptr<EncoderAdapter> makeEncoder(VideoCodec format) {
  if (format == VideoCodec::H264) return std::make_unique<H264VideoEncoder>();
  return std::make_unique<Mpeg4VideoEncoder>();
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
      enctest::solidPicture(PixelFormat::YV12, kWidth, kHeight, enctest::kRed);
  // Output room of 4 bytes per pixel: 4 * 96 * 64 = 24576 bytes for each encoded frame.
  std::vector<uint8_t> out(4 * kWidth * kHeight);
  for (int pass = 1; pass <= 2; ++pass) {
    auto encoder = makeEncoder(GetParam());
    VideoJobParams params;
    params.bitrateKbps = 128;
    params.pass = pass;
    params.statsFile = stats;
    params.width = kWidth;
    params.height = kHeight;
    params.fpsNum = 25;
    params.fpsDen = 1;
    // Prepare is called before Open on every fresh encoder.
    ASSERT_EQ(encoder->Prepare(), 0);
    ASSERT_EQ(encoder->Open(params), 0) << encoder->lastError();
    // The second pass sees twice the frames the first one logged statistics for.
    const int frames = pass == 1 ? 10 : 20;
    for (int i = 0; i < frames; ++i) {
      bool key = false;
      EXPECT_GT(encoder->Encode(picture.data(), static_cast<int>(picture.size()), out.data(),
                                static_cast<int>(out.size()), key),
                0)
          << "pass " << pass << " frame " << i;
    }
    // Closing the first pass must leave the statistics file written before the second pass opens
    // it.
    encoder->Close();
    if (pass == 1) {
      ASSERT_TRUE(std::filesystem::exists(stats));
      EXPECT_GT(std::filesystem::file_size(stats), 0u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, TwoPassTest,
                         ::testing::Values(VideoCodec::H264, VideoCodec::Mpeg4),
                         [](const auto& info) {
                           // Gives each instance a readable name instead of an index.
                           return std::string(info.param == VideoCodec::H264 ? "H264" : "Mpeg4");
                         });

}  // namespace
}  // namespace qm
