/*
 * Checks that the H.264 and MPEG-4 video encoders hit the requested average bitrate over a
 * 25-second 368x208 clip, either in one pass or in two passes that share a statistics file. Each
 * parameter case fetches a cached YV12 clip through clipOf and points clip_ at it. It then calls
 * encodeClip once for a single pass, or twice (First, then Second) for two passes. encodeClip
 * opens a fresh encoder, feeds every frame, drains what the encoder still holds, destroys the
 * encoder and returns the summed compressed size, which the test turns into kbit/s and compares
 * with the target.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "codec/x264_video_encoder.h"
#include "codec/xvid_video_encoder.h"
#include "support/encoder_test_support.h"

namespace qm {
namespace {

using enctest::TempDir;

constexpr int kWidth = 368;
constexpr int kHeight = 208;
constexpr int kFps = 25;
constexpr int kSeconds = 25;
// 25 frames/s for 25 s gives 625 frames.
constexpr int kFrames = kFps * kSeconds;
// One YV12 picture is a full-size luma plane plus two quarter-size chroma planes: 368 × 208 × 3 /
// 2 = 114816 bytes.
constexpr size_t kFrameBytes = kWidth * kHeight * 3 / 2;

enum class Content { Grain, Fractal };

struct RateCase {
  VideoCodec format;
  int bitrateKbps;
  int passes;
  Content content;
  // Cast to QualityLevel when the encoder is opened; cases that leave it out run at level 5.
  int quality = 5;
};

std::unique_ptr<VideoEncoder> OpenEncoder(VideoCodec format, const VideoEncoderParams& params,
                                          std::string& error) {
  // Every format other than H264 goes to the Xvid encoder.
  if (format == VideoCodec::H264) return X264VideoEncoder::open(params, error);
  return XvidVideoEncoder::open(params, error);
}

// Twenty-five seconds of pictures demanding enough that the rate control, not the picture,
// limits the size: moving test patterns under grain that changes every frame, and a
// zooming fractal.
class EncoderBitrateTest : public ::testing::TestWithParam<RateCase> {
 protected:
  // Made on first use only: under ctest every case runs in a process of its own.
  static const std::vector<uint8_t>& clipOf(Content content) {
    static TempDir dir;
    // One slot per Content value. It is filled the first time that content is asked for and then
    // kept, together with its temporary directory, for the rest of the process.
    static std::vector<uint8_t> clips[2];
    std::vector<uint8_t>& clip = clips[content == Content::Grain ? 0 : 1];
    if (clip.empty()) {
      const char* graph = content == Content::Grain ? "testsrc2=s=368x208:r=25,noise=alls=16:allf=t"
                                                    : "mandelbrot=s=368x208:r=25";
      clip = enctest::MakeYv12Clip(dir, graph, kWidth, kHeight, kFrames);
    }
    return clip;
  }

  // Encodes the clip once; returns the compressed bytes, or -1.
  int64_t encodeClip(const RateCase& c, EncoderPass pass, const std::string& statsFile) {
    VideoEncoderParams params;
    params.bitrateKbps = c.bitrateKbps;
    params.pass = pass;
    params.statsFile = statsFile;
    params.width = kWidth;
    params.height = kHeight;
    params.frameRate = {kFps, 1};
    params.quality = static_cast<QualityLevel>(c.quality);
    std::string error;
    auto encoder = OpenEncoder(c.format, params, error);
    if (!encoder) {
      ADD_FAILURE() << error;
      return -1;
    }
    int64_t total = 0;
    int samples = 0;
    for (int i = 0; i < kFrames; ++i) {
      EncodedFrame frame;
      if (!encoder->encode({clip_->data() + i * kFrameBytes, kFrameBytes}, frame)) {
        ADD_FAILURE() << "frame " << i << " failed";
        return -1;
      }
      // Only outputs that carry bytes count here, so a frame the encoder held back is counted when
      // the drain releases it.
      samples += frame.bytes.empty() ? 0 : 1;
      total += static_cast<int64_t>(frame.bytes.size());
    }
    // What an encoder looking ahead still holds.
    for (EncodedFrame frame; encoder->drain(frame);) {
      ++samples;
      total += static_cast<int64_t>(frame.bytes.size());
    }
    // With 625 frames in, encode and drain together must yield exactly 625 samples, so none is
    // dropped or duplicated.
    EXPECT_EQ(samples, kFrames);
    // Closing writes the first pass's statistics.
    encoder.reset();
    return total;
  }

  TempDir statsDir_;
  // Each test sets this before calling encodeClip, which reads every frame through it.
  const std::vector<uint8_t>* clip_ = nullptr;
};

TEST_P(EncoderBitrateTest, AverageBitrateMeetsTheTarget) {
  const RateCase c = GetParam();
  clip_ = &clipOf(c.content);
  // 625 frames × 114816 bytes = 71760000 bytes; a shorter clip would make encodeClip read past its
  // end.
  ASSERT_EQ(clip_->size(), kFrameBytes * kFrames);
  int64_t bytes = 0;
  if (c.passes == 1) {
    bytes = encodeClip(c, EncoderPass::Single, "");
  } else {
    // The name includes the codec number, so H.264 and MPEG-4 statistics never share a file.
    const std::string stats = statsDir_.file("stats_" + std::to_string(ToInt(c.format)) + ".log");
    ASSERT_GT(encodeClip(c, EncoderPass::First, stats), 0);
    ASSERT_TRUE(std::filesystem::exists(stats)) << "the first pass wrote no statistics";
    EXPECT_GT(std::filesystem::file_size(stats), 0u);
    bytes = encodeClip(c, EncoderPass::Second, stats);
    std::filesystem::remove(stats);
  }
  ASSERT_GT(bytes, 0);
  // Worked example: a 768 kbit/s target over 25 s is 768000 × 25 / 8 = 2400000 bytes, and the 3 %
  // band admits 744.96 to 791.04 kbit/s.
  const double kbps = bytes * 8.0 / kSeconds / 1000.0;
  // The size the viewer chose, within 3 % over the whole movie.
  EXPECT_NEAR(kbps, c.bitrateKbps, c.bitrateKbps * 0.03);
  RecordProperty("kbps", std::to_string(kbps));
}

INSTANTIATE_TEST_SUITE_P(Targets, EncoderBitrateTest,
                         ::testing::Values(RateCase{VideoCodec::H264, 256, 1, Content::Grain},
                                           RateCase{VideoCodec::H264, 768, 1, Content::Grain},
                                           RateCase{VideoCodec::Mpeg4, 768, 1, Content::Grain},
                                           RateCase{VideoCodec::H264, 256, 1, Content::Fractal},
                                           RateCase{VideoCodec::Mpeg4, 768, 1, Content::Fractal},
                                           RateCase{VideoCodec::H264, 512, 2, Content::Fractal},
                                           RateCase{VideoCodec::Mpeg4, 512, 2, Content::Fractal},
                                           RateCase{VideoCodec::H264, 384, 1, Content::Fractal, 6},
                                           RateCase{VideoCodec::H264, 384, 2, Content::Grain, 6}),
                         [](const auto& info) {
                           // Builds names such as H264_256kbps_1pass_q5_grain; gtest needs each
                           // case's name to be distinct, so every field that tells cases apart
                           // appears in it.
                           return std::string(info.param.format == VideoCodec::H264 ? "H264_"
                                                                                    : "Mpeg4_") +
                                  std::to_string(info.param.bitrateKbps) + "kbps_" +
                                  std::to_string(info.param.passes) + "pass_q" +
                                  std::to_string(info.param.quality) + "_" +
                                  (info.param.content == Content::Grain ? "grain" : "fractal");
                         });

}  // namespace
}  // namespace qm
