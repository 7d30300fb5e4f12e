/*
 * Checks the Xvid-backed MPEG-4 Part 2 encoder: the stream it makes, its key-frame interval, its
 * effort-ladder tables, the picture layouts it accepts and the settings it refuses. Unlike the
 * H.264 tests, samples go to the libavcodec Decoder unchanged, with the encoder's decoder
 * configuration as extradata. That configuration is the video object layer header, and the test
 * compares it byte for byte with the bytes that lie between the layer start code and the first
 * frame start code of the first sample.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "codec/xvid_video_encoder.h"
#include "support/encoder_test_support.h"

namespace qm {
namespace {

using enctest::Decoder;
using enctest::TempDir;

constexpr int kWidth = 368;
constexpr int kHeight = 208;

VideoEncoderParams JobParams(int width, int height, int fpsNum, int fpsDen, int bitrateKbps = 384) {
  VideoEncoderParams params;
  params.bitrateKbps = bitrateKbps;
  params.width = width;
  params.height = height;
  params.frameRate = {fpsNum, fpsDen};
  params.pixelFormat = PixelFormat::YV12;
  // Unlike the H.264 helper, this one also fixes the quality level at VeryHigh.
  params.quality = QualityLevel::VeryHigh;
  return params;
}

// Returns the offset of the first match, or data.size() when the pattern is absent, because
// std::search then returns the end.
size_t Find(const std::vector<uint8_t>& data, std::initializer_list<uint8_t> pattern) {
  return std::search(data.begin(), data.end(), pattern.begin(), pattern.end()) - data.begin();
}

TEST(XvidVideoEncoderTest, MakesSimpleProfileLevel3WithTheLayerHeaderAsConfiguration) {
  TempDir dir;
  constexpr int kFrames = 30;
  const std::vector<uint8_t> clip =
      enctest::MakeYv12Clip(dir, "testsrc2=s=368x208:r=25", kWidth, kHeight, kFrames);
  const size_t frameBytes = kWidth * kHeight * 3 / 2;
  ASSERT_EQ(clip.size(), frameBytes * kFrames);

  std::string error;
  const auto encoder = XvidVideoEncoder::open(JobParams(kWidth, kHeight, 25000, 1000), error);
  ASSERT_TRUE(encoder) << error;
  std::vector<std::vector<uint8_t>> samples;
  std::vector<bool> keys;
  for (int i = 0; i < kFrames; ++i) {
    EncodedFrame frame;
    ASSERT_TRUE(encoder->encode({clip.data() + i * frameBytes, frameBytes}, frame));
    ASSERT_FALSE(frame.bytes.empty()) << "frame " << i;
    // In order, each shown at its own turn: the writer's clock follows these.
    EXPECT_EQ(frame.decodeFrame, i);
    EXPECT_EQ(frame.presentationFrame, i);
    samples.emplace_back(frame.bytes.begin(), frame.bytes.end());
    keys.push_back(frame.keyFrame);
  }
  EXPECT_TRUE(keys[0]);
  // At 25 fps the key interval is 250 frames, so 30 frames hold only the first key frame.
  EXPECT_EQ(std::count(keys.begin(), keys.end(), true), 1);

  const std::vector<uint8_t>& first = samples[0];
  // Visual object sequence header: profile_and_level_indication 0x03 = Simple Profile L3.
  const size_t vos = Find(first, {0x00, 0x00, 0x01, 0xB0});
  // This also catches a missing header: Find then returns first.size(), which fails the check
  // before first[vos + 4] is read.
  ASSERT_LT(vos + 4, first.size());
  // Offset vos + 4 is the first byte after the 4-byte start code.
  EXPECT_EQ(first[vos + 4], 0x03);

  const std::vector<uint8_t> config(encoder->decoderConfig().begin(),
                                    encoder->decoderConfig().end());
  ASSERT_GT(config.size(), 4u);
  EXPECT_TRUE((std::vector<uint8_t>(config.begin(), config.begin() + 4) ==
               std::vector<uint8_t>{0x00, 0x00, 0x01, 0x20}));
  // The layer header runs from its start code to the first frame start code. The configuration
  // must be exactly that slice and must carry no frame data.
  const size_t vol = Find(first, {0x00, 0x00, 0x01, 0x20});
  const size_t vop = Find(first, {0x00, 0x00, 0x01, 0xB6});
  ASSERT_LT(vol, vop);
  EXPECT_EQ(config, std::vector<uint8_t>(first.begin() + vol, first.begin() + vop));
  EXPECT_FALSE(enctest::Contains(config, {0x00, 0x00, 0x01, 0xB6}));

  // The configuration becomes the decoder's extradata, and each sample is fed in as made, start
  // codes included.
  Decoder decoder(AV_CODEC_ID_MPEG4, config);
  ASSERT_TRUE(decoder.ok());
  int decoded = 0;
  bool firstKey = false;
  auto onFrame = [&](const AVFrame& frame) {
    EXPECT_NE(frame.pict_type, AV_PICTURE_TYPE_B);
    EXPECT_EQ(frame.width, kWidth);
    EXPECT_EQ(frame.height, kHeight);
    if (decoded == 0) firstKey = frame.key_frame != 0;
    ++decoded;
  };
  for (const auto& sample : samples) ASSERT_TRUE(decoder.decode(sample, onFrame));
  // An empty packet flushes pictures the decoder still holds.
  ASSERT_TRUE(decoder.decode({}, onFrame));
  EXPECT_EQ(decoded, kFrames);
  EXPECT_TRUE(firstKey);
  EXPECT_EQ(decoder.context()->profile, FF_PROFILE_MPEG4_SIMPLE);
  EXPECT_EQ(decoder.context()->level, 3);
}

struct KeyIntervalCase {
  int fpsNum;
  int fpsDen;
  int maxGap;
};

class Mpeg4KeyIntervalTest : public ::testing::TestWithParam<KeyIntervalCase> {};

TEST_P(Mpeg4KeyIntervalTest, KeyFramesComeAtTheLongestAllowedGap) {
  const KeyIntervalCase c = GetParam();
  std::string error;
  // Small 64x48 pictures at 64 kbit/s keep a run of up to 300 frames quick.
  const auto encoder = XvidVideoEncoder::open(JobParams(64, 48, c.fpsNum, c.fpsDen, 64), error);
  ASSERT_TRUE(encoder) << error;
  const std::vector<uint8_t> picture =
      enctest::SolidPicture(PixelFormat::YV12, 64, 48, enctest::kRed);
  std::vector<int> keyFrames;
  for (int i = 0; i <= c.maxGap; ++i) {
    EncodedFrame frame;
    ASSERT_TRUE(encoder->encode(picture, frame));
    ASSERT_FALSE(frame.bytes.empty());
    if (frame.keyFrame) keyFrames.push_back(i);
  }
  // The expected gaps equal ten seconds of frames rounded down, e.g. 24000/1001 × 10 ≈ 239.8 →
  // 239. With maxGap + 1 pictures, the second key frame is the last one.
  EXPECT_EQ(keyFrames, (std::vector<int>{0, c.maxGap}));
}

INSTANTIATE_TEST_SUITE_P(FrameRates, Mpeg4KeyIntervalTest,
                         ::testing::Values(KeyIntervalCase{30000, 1001, 299},
                                           KeyIntervalCase{25000, 1000, 250},
                                           KeyIntervalCase{24000, 1001, 239}));

// The ladder's flag sums as the product defines them.
TEST(XvidVideoEncoderTest, EffortLadderHasTheDefinedFlags) {
  // Expected flag sums for quality levels 0 to 6, one entry per level, compared as whole values
  // rather than flag by flag.
  const int motion[] = {0x0, 0x1, 0x11, 0x53, 0x3053, 0x3053, 0x3c53};
  const int vop[] = {0x0, 0x0, 0x2, 0x6, 0x6, 0xe, 0x8e};
  for (int q = 0; q < kMpeg4QualityLevels; ++q) {
    EXPECT_EQ(kMotionPresets[q], motion[q]) << "quality " << q;
    EXPECT_EQ(kVopPresets[q], vop[q]) << "quality " << q;
  }
}

struct FormatCase {
  PixelFormat format;
  int quality;
};

class Mpeg4PixelFormatTest : public ::testing::TestWithParam<FormatCase> {};

// Packed pictures go to the library with their row stride taken from the picture size, and
// both ends of the effort ladder encode.
TEST_P(Mpeg4PixelFormatTest, KeepsColours) {
  const FormatCase c = GetParam();
  VideoEncoderParams params = JobParams(96, 64, 25, 1);
  params.pixelFormat = c.format;
  params.quality = static_cast<QualityLevel>(c.quality);
  std::string error;
  const auto encoder = XvidVideoEncoder::open(params, error);
  ASSERT_TRUE(encoder) << error;
  const std::vector<uint8_t> picture = enctest::SolidPicture(c.format, 96, 64, enctest::kRed);
  std::vector<std::vector<uint8_t>> samples;
  // Three frames, so the decoder also sees frames that follow the first key frame.
  for (int i = 0; i < 3; ++i) {
    EncodedFrame frame;
    ASSERT_TRUE(encoder->encode(picture, frame));
    ASSERT_FALSE(frame.bytes.empty());
    samples.emplace_back(frame.bytes.begin(), frame.bytes.end());
  }
  Decoder decoder(AV_CODEC_ID_MPEG4, std::vector<uint8_t>(encoder->decoderConfig().begin(),
                                                          encoder->decoderConfig().end()));
  int decoded = 0;
  auto onFrame = [&](const AVFrame& frame) {
    ++decoded;
    const int x = 40;
    const int y = 30;
    // The tolerance is 6, looser than the H.264 check, and chroma is read at half resolution, at
    // (20, 15).
    EXPECT_NEAR(frame.data[0][y * frame.linesize[0] + x], enctest::kRed.y, 6);
    EXPECT_NEAR(frame.data[1][y / 2 * frame.linesize[1] + x / 2], enctest::kRed.u, 6);
    EXPECT_NEAR(frame.data[2][y / 2 * frame.linesize[2] + x / 2], enctest::kRed.v, 6);
  };
  for (const auto& sample : samples) ASSERT_TRUE(decoder.decode(sample, onFrame));
  ASSERT_TRUE(decoder.decode({}, onFrame));
  EXPECT_EQ(decoded, 3);
}

INSTANTIATE_TEST_SUITE_P(Layouts, Mpeg4PixelFormatTest,
                         ::testing::Values(FormatCase{PixelFormat::YV12, 0},
                                           FormatCase{PixelFormat::YV12, 6},
                                           FormatCase{PixelFormat::YUY2, 3},
                                           FormatCase{PixelFormat::RGB32, 5},
                                           FormatCase{PixelFormat::RGB24, 5}),
                         [](const auto& info) {
                           return std::string(enctest::FormatName(info.param.format)) + "_q" +
                                  std::to_string(info.param.quality);
                         });

TEST(XvidVideoEncoderTest, RefusesWhatItCannotEncode) {
  std::string error;
  // A 0/0 frame rate must fail at open with a reason.
  EXPECT_FALSE(XvidVideoEncoder::open(JobParams(kWidth, kHeight, 0, 0), error));
  EXPECT_FALSE(error.empty());
  VideoEncoderParams secondPass = JobParams(kWidth, kHeight, 25, 1);
  secondPass.pass = EncoderPass::Second;
  // A second pass whose statistics file cannot exist must fail with an error that mentions
  // statistics.
  secondPass.statsFile = "/nonexistent/qm/stats.log";
  error.clear();
  EXPECT_FALSE(XvidVideoEncoder::open(secondPass, error));
  EXPECT_NE(error.find("statistics"), std::string::npos) << error;

  const auto encoder = XvidVideoEncoder::open(JobParams(64, 48, 25, 1), error);
  ASSERT_TRUE(encoder) << error;
  // Only 3072 bytes, while YV12 at 64x48 needs 4608, so encode must refuse it and leave
  // frame.bytes empty.
  std::vector<uint8_t> shortPicture(64 * 48);
  EncodedFrame frame;
  EXPECT_FALSE(encoder->encode(shortPicture, frame));
  EXPECT_TRUE(frame.bytes.empty());
  // No frame has been made yet, and the configuration must still be empty at that point.
  EXPECT_TRUE(encoder->decoderConfig().empty());
}

}  // namespace
}  // namespace qm
