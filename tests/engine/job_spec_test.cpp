/*
 * Checks the engine helpers that turn settings into a job: MakeJobSpec copying the settings'
 * values next to the file paths and title, and falling back to the defaults for unusable text.
 * DropMissingSubtitleFile turning off only an unreadable subtitle file and explaining why.
 * OutputPathFor placing the movie in a subfolder picked by the video codec.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "engine/engine.h"
#include "settings/conversion_settings.h"
#include "support/media_fixtures.h"

namespace qm {
namespace {

// The values themselves come from the settings' own mapping (tests/settings); the job
// gathers them with its files and the source's choices.
TEST(MakeJobSpecTest, GathersTheSettingsValuesWithTheFiles) {
  ConversionSettings s;
  s.codec = VideoCodec::H264;
  s.videoBitrate = 300;
  // Stored indexes map through the settings' mapping, as the expectations show: framerate 2 gives
  // 25000/1000, samplerate 3 gives 44100, deinterlace 2 gives Never.
  s.framerate = 2;
  s.multipass = 1;
  s.samplerate = 3;
  s.deinterlace = 2;
  s.audioLanguage = "fre";
  s.subtitles = "off";
  const JobSpec job = MakeJobSpec(s, "in.avi", "out.mp4", "Title");
  EXPECT_EQ(job.inputPath, "in.avi");
  EXPECT_EQ(job.outputPath, "out.mp4");
  EXPECT_EQ(job.title, "Title");
  EXPECT_EQ(job.codec, VideoCodec::H264);
  EXPECT_EQ(job.video.bitrateKbps, 300);
  EXPECT_EQ(job.video.frameRate, (Rational{25000, 1000}));
  EXPECT_EQ(job.video.passMode, PassMode::TwoPasses);
  EXPECT_EQ(job.audio.sampleRateHz, 44100);
  EXPECT_EQ(job.source.deinterlace, DeinterlaceMode::Never);
  EXPECT_EQ(job.source.audioTrack, "fre");
  EXPECT_EQ(job.source.subtitles, "off");
}

TEST(MakeJobSpecTest, UnusableChoiceTextFallsBack) {
  ConversionSettings s;
  // A 40-character language and a subtitle choice containing a newline both revert to the default
  // settings' values.
  s.audioLanguage = std::string(40, 'x');
  s.subtitles = "a\nb";
  const JobSpec job = MakeJobSpec(s, "in.avi", "out.mp4");
  EXPECT_EQ(job.source.audioTrack, ConversionSettings{}.audioLanguage);
  EXPECT_EQ(job.source.subtitles, ConversionSettings{}.subtitles);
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
  // Choices that are not paths, such as off, forced, a language or a track number, stand
  // untouched, and so does a readable file.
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
    // Returns an empty string when the choice stands. Otherwise it returns the message and sets
    // the choice to "off" in place.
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
  // The default codec puts the movie under 100MNV01, and H.264 puts it under 100ANV01.
  EXPECT_EQ(OutputPathFor(s, "clip.mp4"), "/home/u/My PSP Video/100MNV01/clip.mp4");
  s.codec = VideoCodec::H264;
  EXPECT_EQ(OutputPathFor(s, "clip.mp4"), "/home/u/My PSP Video/100ANV01/clip.mp4");
  s.codec = VideoCodecFromInt(2);  // as settings.ini's 2 is read
  s.outputFolder = "/out";         // a folder without its slash still gets one
  EXPECT_EQ(OutputPathFor(s, "a.mp4"), "/out/100ANV01/a.mp4");
}

}  // namespace
}  // namespace qm
