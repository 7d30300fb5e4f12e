// Every quality level, at both picture sizes, in either profile and in every pass, hands
// the library parameters that keep the stream inside its profile and level and inside what
// the PSP decodes; and the streams it makes say so.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

extern "C" {
#include <x264.h>
}

#include "codec/x264_ladder.h"
#include "codec/x264_video_encoder.h"
#include "support/encoder_test_support.h"

namespace qm {
namespace {

using enctest::TempDir;

struct SizeCase {
  int width;
  int height;
  H264Profile requested;
  H264Profile expected;  // Main only at full screen
  int level;
};

constexpr SizeCase kSizes[] = {
    {368, 208, H264Profile::Baseline, H264Profile::Baseline, 13},
    {368, 208, H264Profile::Main, H264Profile::Baseline, 13},
    {320, 240, H264Profile::Main, H264Profile::Baseline, 13},
    {480, 272, H264Profile::Baseline, H264Profile::Baseline, 21},
    {480, 272, H264Profile::Main, H264Profile::Main, 21},
};

const x264_level_t& LevelRecord(int levelIdc) {
  const x264_level_t* l = x264_levels;
  while (l->level_idc != 0 && l->level_idc != levelIdc) ++l;
  return *l;
}

VideoEncoderParams Params(const SizeCase& size, int quality, int pass, const std::string& stats) {
  VideoEncoderParams params;
  params.width = size.width;
  params.height = size.height;
  params.frameRate = {30000, 1001};
  params.bitrateKbps = 2500;  // above either level's ceiling
  params.quality = static_cast<QualityLevel>(quality);
  params.h264Profile = size.requested;
  params.pass = pass == 0   ? EncoderPass::Single
                : pass == 1 ? EncoderPass::First
                            : EncoderPass::Second;
  params.statsFile = stats;
  return params;
}

TEST(X264LadderTest, EveryLevelStaysInsideItsProfileTheLevelAndThePsp) {
  TempDir dir;
  for (const SizeCase& size : kSizes) {
    const x264_level_t& level = LevelRecord(size.level);
    ASSERT_EQ(level.level_idc, size.level);
    const int64_t macroblocks = int64_t{(size.width + 15) / 16} * ((size.height + 15) / 16);
    const bool main = size.expected == H264Profile::Main;
    for (int quality = 0; quality < kQualityLevels; ++quality) {
      for (int pass = 0; pass <= 1; ++pass) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) +
                     (size.requested == H264Profile::Main ? " main" : " baseline") + " quality " +
                     std::to_string(quality) + " pass " + std::to_string(pass));
        std::string error;
        const auto encoder =
            X264VideoEncoder::open(Params(size, quality, pass, dir.file("stats.log")), error);
        ASSERT_TRUE(encoder) << error;
        const x264_param_t& p = encoder->params();
        EXPECT_EQ(p.i_level_idc, size.level);
        // Profile: Baseline has neither CABAC nor B-frames; neither profile has 8x8
        // transforms, weighted prediction, interlacing or custom matrices.
        EXPECT_EQ(p.b_cabac, main ? 1 : 0);
        EXPECT_LE(p.i_bframe, main ? 2 : 0);
        EXPECT_EQ(p.i_bframe_pyramid, X264_B_PYRAMID_NONE);
        EXPECT_EQ(p.analyse.b_transform_8x8, 0);
        EXPECT_EQ(p.analyse.i_weighted_pred, X264_WEIGHTP_NONE);
        EXPECT_EQ(p.analyse.b_weighted_bipred, 0);
        EXPECT_EQ(p.b_interlaced, 0);
        EXPECT_EQ(p.i_cqm_preset, X264_CQM_FLAT);
        // References: within the level's picture buffer and the PSP's two.
        EXPECT_GE(p.i_frame_reference, 1);
        EXPECT_LE(p.i_frame_reference, 2);
        EXPECT_LE(p.i_frame_reference, level.dpb / macroblocks);
        // One slice a picture.
        EXPECT_LE(p.i_slice_count, 1);
        EXPECT_EQ(p.i_slice_max_size, 0);
        EXPECT_EQ(p.i_slice_max_mbs, 0);
        EXPECT_EQ(p.b_sliced_threads, 0);
        // Rate: the buffer verifier holds the level's rate and buffer, and the target
        // never asks for more.
        EXPECT_GT(p.rc.i_vbv_max_bitrate, 0);
        EXPECT_LE(p.rc.i_vbv_max_bitrate, static_cast<int>(level.bitrate));
        EXPECT_GT(p.rc.i_vbv_buffer_size, 0);
        EXPECT_LE(p.rc.i_vbv_buffer_size, static_cast<int>(level.cpb));
        EXPECT_LE(p.rc.i_bitrate, p.rc.i_vbv_max_bitrate);
        // Two passes: the first builds the macroblock tree the second reads.
        if (pass == 1) {
          EXPECT_EQ(p.rc.b_mb_tree, 1);
        }
      }
    }
  }
}

// The library below the parameters: the sequence header of the top level's stream and of a
// Main stream name the profile, the level and at most the references counted above, and
// libavcodec decodes every picture of them.
TEST(X264LadderTest, TopLevelAndMainStreamsDecodeWithinTheirLimits) {
  TempDir dir;
  constexpr int kFrames = 40;
  const struct {
    SizeCase size;
    int expectedProfile;
  } cases[] = {{kSizes[0], FF_PROFILE_H264_CONSTRAINED_BASELINE},
               {kSizes[4], FF_PROFILE_H264_MAIN}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size.width);
    const int w = c.size.width, h = c.size.height;
    const std::vector<uint8_t> clip = enctest::MakeYv12Clip(
        dir, "testsrc2=s=" + std::to_string(w) + "x" + std::to_string(h) + ":r=25", w, h, kFrames);
    const size_t frameBytes = static_cast<size_t>(w) * h * 3 / 2;
    ASSERT_EQ(clip.size(), frameBytes * kFrames);
    std::string error;
    const auto encoder = X264VideoEncoder::open(Params(c.size, kQualityLevels - 1, 0, ""), error);
    ASSERT_TRUE(encoder) << error;
    const std::vector<uint8_t> config(encoder->decoderConfig().begin(),
                                      encoder->decoderConfig().end());
    enctest::Decoder decoder(AV_CODEC_ID_H264, {});
    ASSERT_TRUE(decoder.ok());
    int decoded = 0;
    int samples = 0;
    int64_t lastDecodeFrame = -1;
    auto onFrame = [&](const AVFrame&) { ++decoded; };
    auto feed = [&](const EncodedFrame& frame) {
      if (frame.bytes.empty()) return;
      EXPECT_EQ(frame.decodeFrame, lastDecodeFrame + 1);
      EXPECT_GE(frame.presentationFrame, frame.decodeFrame);
      lastDecodeFrame = frame.decodeFrame;
      std::vector<uint8_t> annexB = samples++ == 0 ? config : std::vector<uint8_t>();
      std::vector<std::vector<uint8_t>> units;
      ASSERT_TRUE(enctest::SplitLengthPrefixed(frame.bytes.data(), frame.bytes.size(), units));
      for (const auto& unit : units) {
        annexB.insert(annexB.end(), {0, 0, 0, 1});
        annexB.insert(annexB.end(), unit.begin(), unit.end());
      }
      ASSERT_TRUE(decoder.decode(annexB, onFrame));
    };
    for (int i = 0; i < kFrames; ++i) {
      EncodedFrame frame;
      ASSERT_TRUE(encoder->encode({clip.data() + i * frameBytes, frameBytes}, frame));
      feed(frame);
    }
    EncodedFrame frame;
    while (encoder->drain(frame)) feed(frame);
    ASSERT_TRUE(decoder.decode({}, onFrame));
    EXPECT_EQ(samples, kFrames);
    EXPECT_EQ(decoded, kFrames);
    const AVCodecContext& context = *decoder.context();
    EXPECT_TRUE(context.profile == c.expectedProfile ||
                (c.expectedProfile == FF_PROFILE_H264_CONSTRAINED_BASELINE &&
                 context.profile == FF_PROFILE_H264_BASELINE))
        << context.profile;
    EXPECT_EQ(context.level, c.size.level);
    EXPECT_LE(context.refs, 2);
    EXPECT_LE(context.has_b_frames, 2);
  }
}

}  // namespace
}  // namespace qm
