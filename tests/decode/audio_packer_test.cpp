/*
 * Tests that AudioFormatOf turns an FFmpeg sample format, sample rate and channel layout into an
 * AudioFormat, and that it refuses inputs no buffer should be made for. Two helpers build the
 * layouts the tests feed it: Native from a speaker mask, and Unspecified from a bare channel
 * count.
 */
#include <gtest/gtest.h>

#include "decode/ffmpeg_audio_packer.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

namespace qm {
namespace {

// The layout starts zeroed before av_channel_layout_from_mask fills in the order, the count and
// the speakers named by the mask.
AVChannelLayout Native(uint64_t mask) {
  AVChannelLayout layout{};
  av_channel_layout_from_mask(&layout, mask);
  return layout;
}

// Gives only a channel count with no speaker order, so AudioFormatOf must pick the speakers
// itself.
AVChannelLayout Unspecified(int channels) {
  AVChannelLayout layout{};
  layout.order = AV_CHANNEL_ORDER_UNSPEC;
  layout.nb_channels = channels;
  return layout;
}

TEST(AudioFormatOfTest, DescribesWhatTheDecoderGives) {
  struct Case {
    const char* name;
    int sampleFormat;
    int rateHz;
    AVChannelLayout layout;
    SampleFormat expected;
    bool planar;
    uint64_t mask;
  };
  const Case cases[] = {
      {"AC-3 5.1", AV_SAMPLE_FMT_FLTP, 48000, Native(AV_CH_LAYOUT_5POINT1), SampleFormat::Float,
       true, AV_CH_LAYOUT_5POINT1},
      {"PCM stereo", AV_SAMPLE_FMT_S16, 44100, Native(AV_CH_LAYOUT_STEREO), SampleFormat::S16,
       false, 0x3},
      {"WAV 8-bit mono", AV_SAMPLE_FMT_U8, 11025, Native(AV_CH_LAYOUT_MONO), SampleFormat::U8,
       false, 0x4},
      {"FLAC 24-bit", AV_SAMPLE_FMT_S32, 96000, Native(AV_CH_LAYOUT_STEREO), SampleFormat::S32,
       false, 0x3},
      {"double planar", AV_SAMPLE_FMT_DBLP, 48000, Native(AV_CH_LAYOUT_STEREO),
       SampleFormat::Double, true, 0x3},
      // Speakers FFmpeg names beyond those the fold-down knows are left out.
      {"stereo downmix", AV_SAMPLE_FMT_FLT, 48000, Native(AV_CH_LAYOUT_STEREO_DOWNMIX),
       SampleFormat::Float, false, 0},
      // No order: the speakers of FFmpeg's default layout for the count.
      {"unordered 6", AV_SAMPLE_FMT_S16P, 48000, Unspecified(6), SampleFormat::S16, true,
       AV_CH_LAYOUT_5POINT1_BACK},
  };
  // Each case checks every field, so the channel count must come straight from the layout's
  // nb_channels and the mask from the speakers it names.
  for (const Case& c : cases) {
    AudioFormat format;
    ASSERT_TRUE(AudioFormatOf(c.sampleFormat, c.rateHz, c.layout, format)) << c.name;
    EXPECT_EQ(format.sampleFormat, c.expected) << c.name;
    EXPECT_EQ(format.planar, c.planar) << c.name;
    EXPECT_EQ(format.channels, c.layout.nb_channels) << c.name;
    EXPECT_EQ(format.sampleRateHz, c.rateHz) << c.name;
    EXPECT_EQ(format.channelMask, c.mask) << c.name;
  }
}

TEST(AudioFormatOfTest, RefusesWhatNoBufferShouldBeMadeFor) {
  AudioFormat format;
  // Refusals: no sample format, a rate of zero or 768001 Hz, and zero or 33 channels.
  EXPECT_FALSE(AudioFormatOf(AV_SAMPLE_FMT_NONE, 48000, Native(AV_CH_LAYOUT_STEREO), format));
  EXPECT_FALSE(AudioFormatOf(AV_SAMPLE_FMT_S16, 0, Native(AV_CH_LAYOUT_STEREO), format));
  EXPECT_FALSE(AudioFormatOf(AV_SAMPLE_FMT_S16, 768001, Native(AV_CH_LAYOUT_STEREO), format));
  EXPECT_FALSE(AudioFormatOf(AV_SAMPLE_FMT_S16, 48000, Unspecified(0), format));
  EXPECT_FALSE(AudioFormatOf(AV_SAMPLE_FMT_S16, 48000, Unspecified(33), format));
  // 32 channels still pass, so the channel limit is exactly 32.
  EXPECT_TRUE(AudioFormatOf(AV_SAMPLE_FMT_S16, 48000, Unspecified(32), format));
}

}  // namespace
}  // namespace qm
