/*
 * Checks that H264VideoEncoder turns raw pictures into a Baseline, level 1.3, CAVLC stream with
 * one sample per frame. Each test calls Prepare, then Open with VideoJobParams, then Encode once
 * per picture. Encode returns the bytes written into the caller's buffer and reports through its
 * bool argument whether the sample is a key frame. Samples hold length-prefixed units, while
 * GetDecoderConfig returns SPS and PPS behind 4-byte start codes. The tests rebuild an Annex B
 * stream from both and let libavcodec confirm what the encoder claims.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "encoder_test_support.h"
#include "engine/h264_video_encoder.h"

namespace qm {
namespace {

using enctest::Decoder;
using enctest::TempDir;

// A 368×208 YV12 frame takes 368*208*3/2 = 114816 bytes.
constexpr int kWidth = 368;
constexpr int kHeight = 208;

// Defaults to 384 kbit/s and YV12 so most tests give only size and frame rate; the rate is the
// fraction fpsNum/fpsDen.
VideoJobParams jobParams(int width, int height, int fpsNum, int fpsDen, int bitrateKbps = 384) {
  VideoJobParams params;
  params.bitrateKbps = bitrateKbps;
  params.width = width;
  params.height = height;
  params.fpsNum = fpsNum;
  params.fpsDen = fpsDen;
  params.pixelFormat = PixelFormat::YV12;
  return params;
}

// Minimal exp-Golomb reader over a unit's payload (after its header byte).
class BitReader {
 public:
  // Keeps a reference, so the vector must outlive the reader.
  explicit BitReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  // Reads bits most significant first. Past the end it returns 0, so a short unit reads as zeros.
  int bit() {
    const size_t byte = position_ / 8;
    const int value = byte < bytes_.size() ? (bytes_[byte] >> (7 - position_ % 8)) & 1 : 0;
    ++position_;
    return value;
  }
  // Exp-Golomb counts leading zeros n, then reads n more bits after the 1 that ended them. Bits
  // 010 give n = 1, value 0b10 = 2 and result 1, while a lone 1 gives 0. The count stops at 32
  // zeros.
  uint32_t ue() {
    int zeros = 0;
    while (bit() == 0 && zeros < 32) ++zeros;
    uint32_t value = 1;
    for (int i = 0; i < zeros; ++i) value = (value << 1) | bit();
    return value - 1;
  }

 private:
  const std::vector<uint8_t>& bytes_;
  // Starts at bit 8 to skip the one-byte unit header.
  size_t position_ = 8;  // past the unit header
};

// The units of a start-code-separated run (4-byte start codes, as the decoder configuration
// has them).
std::vector<std::vector<uint8_t>> splitAnnexB(const uint8_t* data, int size) {
  std::vector<int> starts;
  // Only 4-byte start codes are recognised. Each unit runs from just after its start code to the
  // next start code or the end of the data.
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

TEST(H264VideoEncoderTest, MakesBaselineLevel13CavlcFramesOneForOne) {
  TempDir dir;
  constexpr int kFrames = 50;
  const std::vector<uint8_t> clip =
      enctest::makeYv12Clip(dir, "testsrc2=s=368x208:r=25", kWidth, kHeight, kFrames);
  const size_t frameBytes = kWidth * kHeight * 3 / 2;
  ASSERT_EQ(clip.size(), frameBytes * kFrames);

  H264VideoEncoder encoder;
  ASSERT_EQ(encoder.Prepare(), 0);
  ASSERT_EQ(encoder.Open(jobParams(kWidth, kHeight, 25000, 1000)), 0) << encoder.lastError();

  std::vector<uint8_t> out(4 * kWidth * kHeight);
  std::vector<std::vector<uint8_t>> samples;
  std::vector<bool> keys;
  for (int i = 0; i < kFrames; ++i) {
    // key starts true, so a frame counts as non-key only if Encode clears it.
    bool key = true;
    const int written = encoder.Encode(clip.data() + i * frameBytes, static_cast<int>(frameBytes),
                                       out.data(), static_cast<int>(out.size()), key);
    // Each input must yield its sample in the same call; the encoder holds nothing back.
    ASSERT_GT(written, 0) << "frame " << i << " was held back";
    samples.emplace_back(out.begin(), out.begin() + written);
    keys.push_back(key);
    if (i == 0) {
      // The configuration exists from Open on, and stays the same after the first frame.
      const uint8_t* config = nullptr;
      ASSERT_GT(encoder.GetDecoderConfig(config), 0);
    }
  }
  EXPECT_TRUE(keys[0]);
  // Fifty frames at 25 fps stay far inside the 500-frame key interval, so only frame 0 is a key
  // frame.
  EXPECT_EQ(std::count(keys.begin(), keys.end(), true), 1);

  // Samples: length-prefixed slices only, the first an IDR slice.
  for (size_t i = 0; i < samples.size(); ++i) {
    std::vector<std::vector<uint8_t>> units;
    ASSERT_TRUE(enctest::splitLengthPrefixed(samples[i].data(), samples[i].size(), units))
        << "sample " << i;
    ASSERT_FALSE(units.empty());
    for (const auto& unit : units) {
      // The low five bits of the header byte give the unit type: 1 is a non-IDR slice, 5 an IDR
      // slice.
      const int type = unit[0] & 0x1F;
      EXPECT_TRUE(type == 1 || type == 5) << "unit type " << type << " in sample " << i;
      EXPECT_EQ(type == 5, i == 0) << "sample " << i;
    }
  }

  // Configuration: SPS then PPS behind 4-byte start codes.
  const uint8_t* config = nullptr;
  const int configBytes = encoder.GetDecoderConfig(config);
  ASSERT_GT(configBytes, 8);
  const auto units = splitAnnexB(config, configBytes);
  // Type 7 is the SPS and 8 the PPS.
  ASSERT_EQ(units.size(), 2u);
  ASSERT_EQ(units[0][0] & 0x1F, 7);
  ASSERT_EQ(units[1][0] & 0x1F, 8);
  // In the SPS, byte 1 is profile_idc (66, Baseline) and byte 3 is level_idc (13, level 1.3); byte
  // 2 between them holds constraint flags.
  EXPECT_EQ(units[0][1], 66) << "profile_idc";
  EXPECT_EQ(units[0][3], 13) << "level_idc";
  // The PPS begins with two exp-Golomb ids; the bit after them is the entropy coding flag, where 0
  // means CAVLC.
  BitReader pps(units[1]);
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
    // The configuration goes before the first sample only, and each sample's length prefixes
    // become start codes.
    std::vector<uint8_t> annexB =
        i == 0 ? std::vector<uint8_t>(config, config + configBytes) : std::vector<uint8_t>();
    std::vector<std::vector<uint8_t>> sampleUnits;
    enctest::splitLengthPrefixed(samples[i].data(), samples[i].size(), sampleUnits);
    for (const auto& unit : sampleUnits) {
      annexB.insert(annexB.end(), {0, 0, 0, 1});
      annexB.insert(annexB.end(), unit.begin(), unit.end());
    }
    ASSERT_TRUE(decoder.decode(annexB, onFrame)) << "sample " << i;
  }
  // An empty packet drains the decoder, so every frame it held is counted.
  ASSERT_TRUE(decoder.decode({}, onFrame));
  EXPECT_EQ(decoded, kFrames);
  EXPECT_TRUE(firstKey);
  const int profile = decoder.context()->profile;
  EXPECT_TRUE(profile == FF_PROFILE_H264_BASELINE ||
              profile == FF_PROFILE_H264_CONSTRAINED_BASELINE)
      << profile;
  EXPECT_EQ(decoder.context()->level, 13);
  // has_b_frames of 0 means the decoder needs no reordering delay.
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
  H264VideoEncoder encoder;
  ASSERT_EQ(encoder.Prepare(), 0);
  ASSERT_EQ(encoder.Open(jobParams(kSmallW, kSmallH, c.fpsNum, c.fpsDen, 64)), 0);
  // In these cases maxGap is twenty seconds of frames rounded down: 30000/1001 × 20 = 599.4 gives
  // 599, 25 × 20 = 500, and 24000/1001 × 20 = 479.5 gives 479.
  EXPECT_EQ(encoder.params().i_keyint_max, c.maxGap);

  const std::vector<uint8_t> picture =
      enctest::solidPicture(PixelFormat::YV12, kSmallW, kSmallH, enctest::kRed);
  std::vector<uint8_t> out(4 * kSmallW * kSmallH);
  std::vector<int> keyFrames;
  // Encodes maxGap + 1 pictures, indices 0 to maxGap, so the second IDR must be the last picture.
  for (int i = 0; i <= c.maxGap; ++i) {
    bool key = false;
    ASSERT_GT(encoder.Encode(picture.data(), static_cast<int>(picture.size()), out.data(),
                             static_cast<int>(out.size()), key),
              0);
    if (key) keyFrames.push_back(i);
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
  VideoJobParams params = jobParams(96, 64, 25, 1);
  params.pixelFormat = format;
  H264VideoEncoder encoder;
  ASSERT_EQ(encoder.Prepare(), 0);
  ASSERT_EQ(encoder.Open(params), 0) << encoder.lastError();
  const std::vector<uint8_t> picture = enctest::solidPicture(format, 96, 64, enctest::kRed);
  std::vector<uint8_t> out(4 * 96 * 64);
  bool key = false;
  const int written = encoder.Encode(picture.data(), static_cast<int>(picture.size()), out.data(),
                                     static_cast<int>(out.size()), key);
  ASSERT_GT(written, 0);
  EXPECT_TRUE(key);

  const uint8_t* config = nullptr;
  const int configBytes = encoder.GetDecoderConfig(config);
  std::vector<uint8_t> annexB(config, config + configBytes);
  std::vector<std::vector<uint8_t>> units;
  ASSERT_TRUE(enctest::splitLengthPrefixed(out.data(), written, units));
  for (const auto& unit : units) {
    annexB.insert(annexB.end(), {0, 0, 0, 1});
    annexB.insert(annexB.end(), unit.begin(), unit.end());
  }
  Decoder decoder(AV_CODEC_ID_H264, {});
  int decoded = 0;
  auto onFrame = [&](const AVFrame& frame) {
    ++decoded;
    // Whatever layout went in, the decoder hands back planar 4:2:0.
    ASSERT_EQ(frame.format, AV_PIX_FMT_YUV420P);
    // Any point of the solid picture will do. The chroma planes are half size both ways, so the
    // same point sits at (20, 15) there.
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
                           // Names each instance after its pixel format.
                           return std::string(enctest::formatName(info.param));
                         });

TEST(H264VideoEncoderTest, RefusesWhatItCannotEncode) {
  H264VideoEncoder encoder;
  ASSERT_EQ(encoder.Prepare(), 0);
  // A width of 0 fails Open and leaves a reason in lastError.
  EXPECT_NE(encoder.Open(jobParams(0, 208, 25, 1)), 0);
  EXPECT_FALSE(encoder.lastError().empty());
  // Prepare precedes every Open, including the one after a failure.
  ASSERT_EQ(encoder.Prepare(), 0);
  VideoJobParams secondPass = jobParams(kWidth, kHeight, 25, 1);
  // A second pass must read statistics from the first. A file in a folder that does not exist
  // cannot be read, so Open fails with an error that mentions "statistics".
  secondPass.pass = 2;
  secondPass.statsFile = "/nonexistent/qm/stats.log";
  EXPECT_NE(encoder.Open(secondPass), 0);
  EXPECT_NE(encoder.lastError().find("statistics"), std::string::npos);

  ASSERT_EQ(encoder.Prepare(), 0);
  ASSERT_EQ(encoder.Open(jobParams(64, 48, 25, 1)), 0);
  // 64*48 bytes covers only the luma plane; a full 64×48 YV12 picture needs 64*48*3/2 = 4608
  // bytes, so Encode must return a negative value.
  std::vector<uint8_t> shortPicture(64 * 48);
  std::vector<uint8_t> out(4 * 64 * 48);
  bool key = false;
  EXPECT_LT(encoder.Encode(shortPicture.data(), static_cast<int>(shortPicture.size()), out.data(),
                           static_cast<int>(out.size()), key),
            0);
}

}  // namespace
}  // namespace qm
