/*
 * Checks the x264-backed H.264 encoder: the stream it makes, its key-frame interval, the picture
 * layouts it accepts and the settings it refuses. Encoded samples come out as length-prefixed
 * units, while the decoder configuration holds SPS and PPS behind 4-byte start codes. The tests
 * parse both with SplitAnnexB, BitReader and the shared SplitLengthPrefixed helper. They then
 * rebuild an Annex B stream, with the configuration first and each sample's units behind start
 * codes, so the libavcodec Decoder can confirm profile, level, frame count and colours.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "codec/x264_video_encoder.h"
#include "support/encoder_test_support.h"

namespace qm {
namespace {

using enctest::Decoder;
using enctest::TempDir;

constexpr int kWidth = 368;
constexpr int kHeight = 208;

// Pictures are YV12 unless a test overrides pixelFormat; the frame rate is the fraction
// fpsNum/fpsDen, e.g. 25000/1000 = 25 fps.
VideoEncoderParams JobParams(int width, int height, int fpsNum, int fpsDen, int bitrateKbps = 384) {
  VideoEncoderParams params;
  params.bitrateKbps = bitrateKbps;
  params.width = width;
  params.height = height;
  params.frameRate = {fpsNum, fpsDen};
  params.pixelFormat = PixelFormat::YV12;
  return params;
}

// Minimal exp-Golomb reader over a unit's payload (after its header byte).
class BitReader {
 public:
  explicit BitReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  // Reads bits most significant first and returns 0 for any bit past the end, so a truncated unit
  // yields zeros instead of reading out of range.
  int bit() {
    const size_t byte = position_ / 8;
    const int value = byte < bytes_.size() ? (bytes_[byte] >> (7 - position_ % 8)) & 1 : 0;
    ++position_;
    return value;
  }
  // Unsigned exp-Golomb: counts leading zero bits up to a cap of 32, then reads that many more
  // bits behind the implied 1. Bits 1 give 0, bits 010 give 1, and bits 00111 give 0b111 − 1 = 6.
  uint32_t ue() {
    int zeros = 0;
    while (bit() == 0 && zeros < 32) ++zeros;
    uint32_t value = 1;
    for (int i = 0; i < zeros; ++i) value = (value << 1) | bit();
    return value - 1;
  }

 private:
  const std::vector<uint8_t>& bytes_;
  // Starts at bit 8 so the one-byte unit header is never parsed as payload.
  size_t position_ = 8;  // past the unit header
};

// The units of a start-code-separated run (4-byte start codes, as the decoder configuration
// has them).
std::vector<std::vector<uint8_t>> SplitAnnexB(const uint8_t* data, int size) {
  // Records the offset of each 00 00 00 01; a 3-byte start code is not recognised. Each unit then
  // runs from just past its start code to the next start code or the end, so a configuration
  // holding SPS and PPS splits into two units.
  std::vector<int> starts;
  for (int i = 0; i + 4 <= size; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 0 && data[i + 3] == 1)
      starts.push_back(i);
  }
  std::vector<std::vector<uint8_t>> units;
  for (size_t k = 0; k < starts.size(); ++k) {
    const int end = k + 1 < starts.size() ? starts[k + 1] : size;
    units.emplace_back(data + starts[k] + 4, data + end);
  }
  return units;
}

TEST(X264VideoEncoderTest, MakesBaselineLevel13CavlcFramesOneForOne) {
  TempDir dir;
  constexpr int kFrames = 50;
  const std::vector<uint8_t> clip =
      enctest::MakeYv12Clip(dir, "testsrc2=s=368x208:r=25", kWidth, kHeight, kFrames);
  // 368 × 208 × 3 / 2 = 114816 bytes per YV12 frame.
  const size_t frameBytes = kWidth * kHeight * 3 / 2;
  ASSERT_EQ(clip.size(), frameBytes * kFrames);

  std::string error;
  const auto encoder = X264VideoEncoder::open(JobParams(kWidth, kHeight, 25000, 1000), error);
  ASSERT_TRUE(encoder) << error;
  // The configuration exists from the start, and stays the same after the first frame.
  const std::vector<uint8_t> initialConfig(encoder->decoderConfig().begin(),
                                           encoder->decoderConfig().end());
  ASSERT_FALSE(initialConfig.empty());

  std::vector<std::vector<uint8_t>> samples;
  std::vector<bool> keys;
  for (int i = 0; i < kFrames; ++i) {
    EncodedFrame frame;
    ASSERT_TRUE(encoder->encode({clip.data() + i * frameBytes, frameBytes}, frame));
    // Each input must produce its sample on the same call, so the encoder may not look ahead or
    // delay output.
    ASSERT_FALSE(frame.bytes.empty()) << "frame " << i << " was held back";
    // In order, each shown at its own turn: the writer's clock follows these.
    EXPECT_EQ(frame.decodeFrame, i);
    EXPECT_EQ(frame.presentationFrame, i);
    samples.emplace_back(frame.bytes.begin(), frame.bytes.end());
    keys.push_back(frame.keyFrame);
  }
  EXPECT_TRUE(keys[0]);
  // At 25 fps the key interval is 500 frames, so 50 frames hold only the opening IDR.
  EXPECT_EQ(std::count(keys.begin(), keys.end(), true), 1);

  // Samples: length-prefixed slices only, the first an IDR slice.
  for (size_t i = 0; i < samples.size(); ++i) {
    std::vector<std::vector<uint8_t>> units;
    ASSERT_TRUE(enctest::SplitLengthPrefixed(samples[i].data(), samples[i].size(), units))
        << "sample " << i;
    ASSERT_FALSE(units.empty());
    for (const auto& unit : units) {
      // The low five bits of the header give the unit type: 1 is a non-IDR slice and 5 an IDR
      // slice. Any other type, such as a parameter set, must not appear inside samples.
      const int type = unit[0] & 0x1F;
      EXPECT_TRUE(type == 1 || type == 5) << "unit type " << type << " in sample " << i;
      EXPECT_EQ(type == 5, i == 0) << "sample " << i;
    }
  }

  // Configuration: SPS then PPS behind 4-byte start codes.
  const uint8_t* config = encoder->decoderConfig().data();
  const int configBytes = static_cast<int>(encoder->decoderConfig().size());
  // The configuration read after encoding must match the one read before, byte for byte.
  EXPECT_EQ(std::vector<uint8_t>(config, config + configBytes), initialConfig);
  // Two 4-byte start codes alone take 8 bytes, so anything no longer cannot hold both units.
  ASSERT_GT(configBytes, 8);
  const auto units = SplitAnnexB(config, configBytes);
  ASSERT_EQ(units.size(), 2u);
  ASSERT_EQ(units[0][0] & 0x1F, 7);
  ASSERT_EQ(units[1][0] & 0x1F, 8);
  // In the SPS payload, byte 1 is profile_idc (66 is Baseline) and byte 3 is level_idc, which
  // stores level 1.3 as 13.
  EXPECT_EQ(units[0][1], 66) << "profile_idc";
  EXPECT_EQ(units[0][3], 13) << "level_idc";
  BitReader pps(units[1]);
  // Both IDs are read only to step past them to the entropy coding flag, which must be 0 (CAVLC).
  pps.ue();  // pic_parameter_set_id
  pps.ue();  // seq_parameter_set_id
  EXPECT_EQ(pps.bit(), 0) << "entropy_coding_mode_flag: CABAC is on";

  // libavcodec reads the same.
  Decoder decoder(AV_CODEC_ID_H264, {});
  ASSERT_TRUE(decoder.ok());
  int decoded = 0;
  bool firstKey = false;
  auto onFrame = [&](const AVFrame& frame) {
    EXPECT_NE(frame.pict_type, AV_PICTURE_TYPE_B);
    EXPECT_EQ(frame.width, kWidth);
    EXPECT_EQ(frame.height, kHeight);
    if (decoded == 0) firstKey = frame.key_frame != 0 && frame.pict_type == AV_PICTURE_TYPE_I;
    ++decoded;
  };
  for (size_t i = 0; i < samples.size(); ++i) {
    // The configuration goes in front of the first sample only, supplying the SPS and PPS the
    // decoder needs before any slice.
    std::vector<uint8_t> annexB =
        i == 0 ? std::vector<uint8_t>(config, config + configBytes) : std::vector<uint8_t>();
    std::vector<std::vector<uint8_t>> sampleUnits;
    enctest::SplitLengthPrefixed(samples[i].data(), samples[i].size(), sampleUnits);
    for (const auto& unit : sampleUnits) {
      // Length prefixes are replaced by 4-byte start codes, because the decoder was opened with an
      // empty configuration and reads Annex B.
      annexB.insert(annexB.end(), {0, 0, 0, 1});
      annexB.insert(annexB.end(), unit.begin(), unit.end());
    }
    ASSERT_TRUE(decoder.decode(annexB, onFrame)) << "sample " << i;
  }
  // An empty packet flushes the decoder, so pictures it still holds are counted too.
  ASSERT_TRUE(decoder.decode({}, onFrame));
  EXPECT_EQ(decoded, kFrames);
  EXPECT_TRUE(firstKey);
  const int profile = decoder.context()->profile;
  EXPECT_TRUE(profile == FF_PROFILE_H264_BASELINE ||
              profile == FF_PROFILE_H264_CONSTRAINED_BASELINE)
      << profile;
  EXPECT_EQ(decoder.context()->level, 13);
  // A has_b_frames value of 0 means the decoder needs no reordering delay.
  EXPECT_EQ(decoder.context()->has_b_frames, 0);
}

struct KeyIntervalCase {
  int fpsNum;
  int fpsDen;
  int maxGap;
};

class H264KeyIntervalTest : public ::testing::TestWithParam<KeyIntervalCase> {};

// A still picture never cuts a scene, so the IDR frames stand exactly the interval apart.
TEST_P(H264KeyIntervalTest, IdrFramesComeAtTheLongestAllowedGap) {
  const KeyIntervalCase c = GetParam();
  constexpr int kSmallW = 64;
  constexpr int kSmallH = 48;
  std::string error;
  const auto encoder =
      X264VideoEncoder::open(JobParams(kSmallW, kSmallH, c.fpsNum, c.fpsDen, 64), error);
  ASSERT_TRUE(encoder) << error;
  // i_keyint_max is the library's longest gap between IDR frames. The expected values equal twenty
  // seconds of frames rounded down, e.g. 30000/1001 × 20 ≈ 599.4 → 599.
  EXPECT_EQ(encoder->params().i_keyint_max, c.maxGap);

  const std::vector<uint8_t> picture =
      enctest::SolidPicture(PixelFormat::YV12, kSmallW, kSmallH, enctest::kRed);
  std::vector<int> keyFrames;
  // maxGap + 1 pictures run from index 0 to maxGap, so the second IDR lands on the last one.
  for (int i = 0; i <= c.maxGap; ++i) {
    EncodedFrame frame;
    ASSERT_TRUE(encoder->encode(picture, frame));
    ASSERT_FALSE(frame.bytes.empty());
    if (frame.keyFrame) keyFrames.push_back(i);
  }
  EXPECT_EQ(keyFrames, (std::vector<int>{0, c.maxGap}));
}

INSTANTIATE_TEST_SUITE_P(FrameRates, H264KeyIntervalTest,
                         ::testing::Values(KeyIntervalCase{30000, 1001, 599},
                                           KeyIntervalCase{25000, 1000, 500},
                                           KeyIntervalCase{24000, 1001, 479}));

class H264PixelFormatTest : public ::testing::TestWithParam<PixelFormat> {};

// Every picture layout the frame converter can hand over arrives with its colours intact
// (a swapped chroma plane would turn red into blue) and still makes a Baseline stream.
TEST_P(H264PixelFormatTest, KeepsColoursAndBaseline) {
  const PixelFormat format = GetParam();
  VideoEncoderParams params = JobParams(96, 64, 25, 1);
  params.pixelFormat = format;
  std::string error;
  const auto encoder = X264VideoEncoder::open(params, error);
  ASSERT_TRUE(encoder) << error;
  const std::vector<uint8_t> picture = enctest::SolidPicture(format, 96, 64, enctest::kRed);
  EncodedFrame frame;
  ASSERT_TRUE(encoder->encode(picture, frame));
  ASSERT_FALSE(frame.bytes.empty());
  EXPECT_TRUE(frame.keyFrame);

  // Here the configuration and the single sample together form one Annex B packet.
  std::vector<uint8_t> annexB(encoder->decoderConfig().begin(), encoder->decoderConfig().end());
  std::vector<std::vector<uint8_t>> units;
  ASSERT_TRUE(enctest::SplitLengthPrefixed(frame.bytes.data(), frame.bytes.size(), units));
  for (const auto& unit : units) {
    annexB.insert(annexB.end(), {0, 0, 0, 1});
    annexB.insert(annexB.end(), unit.begin(), unit.end());
  }
  Decoder decoder(AV_CODEC_ID_H264, {});
  int decoded = 0;
  auto onFrame = [&](const AVFrame& frame) {
    ++decoded;
    ASSERT_EQ(frame.format, AV_PIX_FMT_YUV420P);
    // Chroma planes are half size in both directions, so the pixel at (40, 30) in luma is read at
    // (20, 15) in U and V; the tolerance of 4 absorbs coding loss.
    const int x = 40;
    const int y = 30;
    EXPECT_NEAR(frame.data[0][y * frame.linesize[0] + x], enctest::kRed.y, 4);
    EXPECT_NEAR(frame.data[1][y / 2 * frame.linesize[1] + x / 2], enctest::kRed.u, 4);
    EXPECT_NEAR(frame.data[2][y / 2 * frame.linesize[2] + x / 2], enctest::kRed.v, 4);
  };
  ASSERT_TRUE(decoder.decode(annexB, onFrame));
  ASSERT_TRUE(decoder.decode({}, onFrame));
  EXPECT_EQ(decoded, 1);
  EXPECT_TRUE(decoder.context()->profile == FF_PROFILE_H264_BASELINE ||
              decoder.context()->profile == FF_PROFILE_H264_CONSTRAINED_BASELINE);
}

INSTANTIATE_TEST_SUITE_P(Layouts, H264PixelFormatTest,
                         ::testing::Values(PixelFormat::YV12, PixelFormat::YUY2, PixelFormat::RGB32,
                                           PixelFormat::RGB24),
                         [](const auto& info) {
                           return std::string(enctest::FormatName(info.param));
                         });

TEST(X264VideoEncoderTest, RefusesWhatItCannotEncode) {
  std::string error;
  // A zero width must fail at open with a reason.
  EXPECT_FALSE(X264VideoEncoder::open(JobParams(0, 208, 25, 1), error));
  EXPECT_FALSE(error.empty());
  VideoEncoderParams secondPass = JobParams(kWidth, kHeight, 25, 1);
  secondPass.pass = EncoderPass::Second;
  // A second pass needs the first pass's statistics; a file in a directory that does not exist
  // must make open fail with an error that mentions them.
  secondPass.statsFile = "/nonexistent/qm/stats.log";
  error.clear();
  EXPECT_FALSE(X264VideoEncoder::open(secondPass, error));
  EXPECT_NE(error.find("statistics"), std::string::npos) << error;

  const auto encoder = X264VideoEncoder::open(JobParams(64, 48, 25, 1), error);
  ASSERT_TRUE(encoder) << error;
  // This is only the luma plane's size, 3072 bytes, while YV12 at 64x48 needs 64 × 48 × 3 / 2 =
  // 4608. encode must refuse it and leave frame.bytes empty.
  std::vector<uint8_t> shortPicture(64 * 48);
  EncodedFrame frame;
  EXPECT_FALSE(encoder->encode(shortPicture, frame));
  EXPECT_TRUE(frame.bytes.empty());
}

}  // namespace
}  // namespace qm
