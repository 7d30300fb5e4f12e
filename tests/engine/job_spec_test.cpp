#include <gtest/gtest.h>

#include <fstream>

#include "engine/engine.h"
#include "settings/conversion_settings.h"
#include "support/media_fixtures.h"

namespace qm {
namespace {

TEST(MakeJobSpecTest, DefaultsGiveTheUsualJob) {
  const JobSpec job = MakeJobSpec(ConversionSettings{}, "in.avi", "out.mp4", "Title");
  EXPECT_EQ(job.inputPath, "in.avi");
  EXPECT_EQ(job.outputPath, "out.mp4");
  EXPECT_EQ(job.title, "Title");
  EXPECT_EQ(job.codec, VideoCodec::Mpeg4);
  EXPECT_EQ(job.video.bitrateKbps, 768);
  EXPECT_EQ(job.video.fpsNum, 0);
  EXPECT_EQ(job.video.fpsDen, 0);
  EXPECT_EQ(job.video.width, 368);
  EXPECT_EQ(job.video.height, 208);
  EXPECT_EQ(job.video.pass, 0);
  EXPECT_EQ(job.video.displayAspectRatio, 1);
  EXPECT_EQ(job.video.sourceAspectRatio, 4);
  EXPECT_EQ(job.video.quality, 5);
  EXPECT_FALSE(job.video.flip);
  EXPECT_TRUE(job.video.statsFile.empty());
  EXPECT_EQ(job.audio.bitrateKbps, 128);
  EXPECT_EQ(job.audio.sampleRate, 0);
  EXPECT_EQ(job.audio.channels, 2);
}

TEST(MakeJobSpecTest, VideoBitrateIsAnIndexBelowFiftyElseTyped) {
  struct Case {
    VideoCodec codec;
    int32_t stored;
    int32_t kbps;
  } cases[] = {
      {VideoCodec::Mpeg4, 0, 256},
      {VideoCodec::Mpeg4, 2, 512},
      {VideoCodec::Mpeg4, 7, 1152},
      {VideoCodec::Mpeg4, 9, 2500},
      {VideoCodec::Mpeg4, 300, 300},
      {VideoCodec::Mpeg4, 50, 50},
      {VideoCodec::Mpeg4, 1000, 1000},
      {VideoCodec::H264, 768, 768},
      {VideoCodec::H264, 9, 2500},
      {VideoCodec::Mpeg4, 10, 768},  // beyond the table: the default
                                     // entry, never past the end
      {VideoCodec::Mpeg4, -1, 768},
      {VideoCodec::H264, 1000, 768},  // H.264 cannot have a typed rate above 768
  };
  for (const Case& c : cases) {
    ConversionSettings s;
    s.codec = c.codec;
    s.videoBitrate = c.stored;
    EXPECT_EQ(MakeJobSpec(s, "in.avi", "out.mp4").video.bitrateKbps, c.kbps)
        << ToInt(c.codec) << " " << c.stored;
  }
}

TEST(MakeJobSpecTest, FrameRateSampleRateAndChannelTables) {
  struct Case {
    int32_t framerate, samplerate, channels, audioBitrate;
    int32_t num, den, hz, outChannels, audioKbps;
  } cases[] = {
      {0, 0, 2, 4, 0, 0, 0, 2, 128},
      {1, 1, 1, 0, 24000, 1001, 24000, 1, 32},
      {2, 3, 1, 5, 25000, 1000, 44100, 1, 160},
      {3, 4, 2, 3, 30000, 1001, 48000, 2, 96},
      {2, 2, 2, 1, 25000, 1000, 32000, 2, 48},
      // Out of range: the defaults, never an index past a table.
      {4, 5, 3, 6, 0, 0, 0, 2, 128},
      {-1, -1, 0, -1, 0, 0, 0, 2, 128},
  };
  for (const Case& c : cases) {
    ConversionSettings s;
    s.framerate = c.framerate;
    s.samplerate = c.samplerate;
    s.channels = c.channels;
    s.audioBitrate = c.audioBitrate;
    const JobSpec job = MakeJobSpec(s, "in.avi", "out.mp4");
    SCOPED_TRACE(testing::Message() << c.framerate << "/" << c.samplerate << "/" << c.channels);
    EXPECT_EQ(job.video.fpsNum, c.num);
    EXPECT_EQ(job.video.fpsDen, c.den);
    EXPECT_EQ(job.audio.sampleRate, c.hz);
    EXPECT_EQ(job.audio.channels, c.outChannels);
    EXPECT_EQ(job.audio.bitrateKbps, c.audioKbps);
  }
}

TEST(MakeJobSpecTest, PassesTheRestAsItStands) {
  ConversionSettings s;
  s.codec = VideoCodec::H264;
  s.multipass = 1;
  s.width = 320;
  s.height = 240;
  s.displayAspectRatio = 0;
  s.sourceAspectRatio = 3;
  s.quality = 0;
  s.flip = 1;
  const JobSpec job = MakeJobSpec(s, "in.avi", "out.mp4");
  EXPECT_EQ(job.codec, VideoCodec::H264);
  EXPECT_EQ(job.video.pass, 1);
  EXPECT_EQ(job.video.width, 320);
  EXPECT_EQ(job.video.height, 240);
  EXPECT_EQ(job.video.displayAspectRatio, 0);
  EXPECT_EQ(job.video.sourceAspectRatio, 3);
  EXPECT_EQ(job.video.quality, 0);
  EXPECT_TRUE(job.video.flip);
}

TEST(MakeJobSpecTest, TypedBitrateTablesAndFormat) {
  ConversionSettings settings;
  settings.videoBitrate = 300;
  settings.framerate = 2;
  settings.samplerate = 3;
  settings.channels = 1;
  settings.codec = VideoCodec::H264;
  JobSpec spec = MakeJobSpec(settings, "in.avi", "out.mp4");
  EXPECT_EQ(spec.video.bitrateKbps, 300);
  EXPECT_EQ(spec.video.fpsNum, 25000);
  EXPECT_EQ(spec.video.fpsDen, 1000);
  EXPECT_EQ(spec.audio.sampleRate, 44100);
  EXPECT_EQ(spec.audio.channels, 1);
  EXPECT_EQ(spec.codec, VideoCodec::H264);
  settings.videoBitrate = 7;
  settings.codec = VideoCodec::Mpeg4;
  spec = MakeJobSpec(settings, "in.avi", "out.mp4");
  EXPECT_EQ(spec.video.bitrateKbps, 1152);
  EXPECT_EQ(spec.codec, VideoCodec::Mpeg4);
}

// Only a subtitle file that cannot be read is dropped; a language or a track stands.
TEST(DropMissingSubtitleFileTest, TurnsOffOnlyAFileThatCannotBeRead) {
  test::TempDir dir;
  const std::string present = dir.file("film.srt");
  std::ofstream(present) << "1\n00:00:01,000 --> 00:00:02,000\nHello\n";
  struct Case {
    std::string choice;
    const char* problem;  // nullptr: the choice stands
  };
  const Case cases[] = {
      {"off", nullptr},
      {"forced", nullptr},
      {"eng", nullptr},
      {"2", nullptr},
      {present, nullptr},
      {dir.file("gone.srt"), "is not there"},
      {dir.file("gone/film.ass"), "is not there"},
      {present + "/film.srt", "is not there"},
      {dir.path() + "/", "is not a file"},
  };
  for (const Case& c : cases) {
    std::string subtitles = c.choice;
    const std::string words = DropMissingSubtitleFile(subtitles);
    if (c.problem == nullptr) {
      EXPECT_EQ(words, "") << c.choice;
      EXPECT_EQ(subtitles, c.choice);
    } else {
      EXPECT_EQ(words, "the subtitle file " + c.choice + " " + c.problem +
                           "; the files are converted without subtitles");
      EXPECT_EQ(subtitles, "off") << c.choice;
    }
  }
}

TEST(OutputPathForTest, SubfolderFollowsTheEncodedFormat) {
  ConversionSettings s;
  s.outputFolder = "/home/u/My PSP Video/";
  EXPECT_EQ(OutputPathFor(s, "clip.mp4"), "/home/u/My PSP Video/100MNV01/clip.mp4");
  s.codec = VideoCodec::H264;
  EXPECT_EQ(OutputPathFor(s, "clip.mp4"), "/home/u/My PSP Video/100ANV01/clip.mp4");
  s.codec = VideoCodecFromInt(2);  // as settings.ini's 2 is read
  s.outputFolder = "/out";         // a folder without its slash still gets one
  EXPECT_EQ(OutputPathFor(s, "a.mp4"), "/out/100ANV01/a.mp4");
}

}  // namespace
}  // namespace qm
