/*
 * Tests how VideoSpecOf, AudioSpecOf and DeinterlaceModeOf turn the stored numbers in
 * ConversionSettings into bitrates, rates, sizes and named choices. Most stored values are indexes
 * into fixed tables. Each test changes a few fields of default settings, checks the mapped result,
 * and checks that an out-of-range index gives the default entry instead of reading past a table.
 */
#include "settings/movie_spec.h"

#include <gtest/gtest.h>

#include "settings/conversion_settings.h"

namespace qm {
namespace {

// Default settings give 768 kbps video at 368x208 with a zero frame rate, and stereo audio at 128
// kbps with a zero sample rate.
TEST(MovieSpecTest, DefaultsGiveTheUsualMovie) {
  const ConversionSettings settings;
  const VideoSpec video = VideoSpecOf(settings);
  EXPECT_EQ(video.bitrateKbps, 768);
  EXPECT_EQ(video.frameRate, Rational{});
  EXPECT_EQ(video.width, 368);
  EXPECT_EQ(video.height, 208);
  EXPECT_EQ(video.passMode, PassMode::OnePass);
  EXPECT_EQ(video.displayAspect, AspectChoice::Ratio16x9);
  EXPECT_EQ(video.sourceAspect, AspectChoice::FromSource);
  EXPECT_EQ(video.quality, QualityLevel::VeryHigh);
  EXPECT_FALSE(video.flip);
  const AudioSpec audio = AudioSpecOf(settings);
  EXPECT_EQ(audio.bitrateKbps, 128);
  EXPECT_EQ(audio.sampleRateHz, 0);
  EXPECT_EQ(audio.channels, 2);
  EXPECT_EQ(DeinterlaceModeOf(settings), DeinterlaceMode::Auto);
}

// A stored value from 0 to 9 is a table index, for example 0 gives 256, 2 gives 512 and 9 gives
// 2500. A value of 50 or more is taken as kbps. Both 10 and -1 fall back to 768, for either codec.
TEST(MovieSpecTest, VideoBitrateIsAnIndexBelowFiftyElseTyped) {
  struct Case {
    VideoCodec codec;
    int32_t stored;
    int32_t kbps;
  } cases[] = {
      {VideoCodec::Mpeg4, 0, 256},     {VideoCodec::Mpeg4, 2, 512},   {VideoCodec::Mpeg4, 7, 1152},
      {VideoCodec::Mpeg4, 9, 2500},    {VideoCodec::Mpeg4, 300, 300}, {VideoCodec::Mpeg4, 50, 50},
      {VideoCodec::Mpeg4, 1000, 1000}, {VideoCodec::H264, 768, 768},  {VideoCodec::H264, 9, 2500},
      {VideoCodec::Mpeg4, 10, 768},  // beyond the table: the default entry, never past the end
      {VideoCodec::Mpeg4, -1, 768},    {VideoCodec::H264, 1000, 768},  // H.264 cannot have a typed
                                                                       // rate above 768
  };
  for (const Case& c : cases) {
    ConversionSettings s;
    s.codec = c.codec;
    s.videoBitrate = c.stored;
    EXPECT_EQ(VideoSpecOf(s).bitrateKbps, c.kbps) << ToInt(c.codec) << " " << c.stored;
  }
}

// Frame rate 1 is 24000/1001, 2 is 25000/1000 and 3 is 30000/1001. Sample rates 1 to 4 give 24000,
// 32000, 44100 and 48000 Hz. Audio bitrate indexes 0, 1, 3, 4 and 5 give 32, 48, 96, 128 and 160
// kbps. Channels other than 1 or 2 give 2.
TEST(MovieSpecTest, FrameRateSampleRateAndChannelTables) {
  struct Case {
    int32_t framerate, samplerate, channels, audioBitrate;
    Rational rate;
    int32_t hz, outChannels, audioKbps;
  } cases[] = {
      {0, 0, 2, 4, {0, 0}, 0, 2, 128},
      {1, 1, 1, 0, {24000, 1001}, 24000, 1, 32},
      {2, 3, 1, 5, {25000, 1000}, 44100, 1, 160},
      {3, 4, 2, 3, {30000, 1001}, 48000, 2, 96},
      {2, 2, 2, 1, {25000, 1000}, 32000, 2, 48},
      // Out of range: the defaults, never an index past a table.
      {4, 5, 3, 6, {0, 0}, 0, 2, 128},
      {-1, -1, 0, -1, {0, 0}, 0, 2, 128},
  };
  for (const Case& c : cases) {
    ConversionSettings s;
    s.framerate = c.framerate;
    s.samplerate = c.samplerate;
    s.channels = c.channels;
    s.audioBitrate = c.audioBitrate;
    // Tags every failure inside this loop with the inputs of its case.
    SCOPED_TRACE(testing::Message() << c.framerate << "/" << c.samplerate << "/" << c.channels);
    EXPECT_EQ(VideoSpecOf(s).frameRate, c.rate);
    const AudioSpec audio = AudioSpecOf(s);
    EXPECT_EQ(audio.sampleRateHz, c.hz);
    EXPECT_EQ(audio.channels, c.outChannels);
    EXPECT_EQ(audio.bitrateKbps, c.audioKbps);
  }
}

TEST(MovieSpecTest, ChoicesBecomeTheirNames) {
  struct Case {
    int32_t multipass, display, source, quality, flip, deinterlace;
    PassMode passMode;
    AspectChoice displayAspect, sourceAspect;
    QualityLevel qualityLevel;
    bool flipped;
    DeinterlaceMode deinterlaceMode;
  } cases[] = {
      {1, 0, 3, 0, 1, 1, PassMode::TwoPasses, AspectChoice::Ratio4x3, AspectChoice::Ratio235x100,
       QualityLevel::None, true, DeinterlaceMode::Always},
      {0, 1, 2, 6, 0, 2, PassMode::OnePass, AspectChoice::Ratio16x9, AspectChoice::Ratio185x100,
       QualityLevel::UltraHigh, false, DeinterlaceMode::Never},
      {0, 1, 4, 3, 0, 0, PassMode::OnePass, AspectChoice::Ratio16x9, AspectChoice::FromSource,
       QualityLevel::Medium, false, DeinterlaceMode::Auto},
      // A hand-edited file: each value out of range takes its default.
      {7, 4, 9, 7, 2, 3, PassMode::OnePass, AspectChoice::Ratio16x9, AspectChoice::FromSource,
       QualityLevel::VeryHigh, false, DeinterlaceMode::Auto},
  };
  for (const Case& c : cases) {
    ConversionSettings s;
    s.multipass = c.multipass;
    s.displayAspectRatio = c.display;
    s.sourceAspectRatio = c.source;
    s.quality = c.quality;
    s.flip = c.flip;
    s.deinterlace = c.deinterlace;
    SCOPED_TRACE(testing::Message() << c.multipass << c.display << c.source << c.quality);
    const VideoSpec video = VideoSpecOf(s);
    EXPECT_EQ(video.passMode, c.passMode);
    EXPECT_EQ(video.displayAspect, c.displayAspect);
    EXPECT_EQ(video.sourceAspect, c.sourceAspect);
    EXPECT_EQ(video.quality, c.qualityLevel);
    EXPECT_EQ(video.flip, c.flipped);
    EXPECT_EQ(DeinterlaceModeOf(s), c.deinterlaceMode);
  }
}

}  // namespace
}  // namespace qm
