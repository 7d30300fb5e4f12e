// The preview shows the frame as the movie does: bars, orientation and all.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "engine/engine.h"
#include "settings/conversion_settings.h"
#include "support/media_fixtures.h"
#include "support/subtitle_fixtures.h"

namespace qm {
namespace {

using test::Ffmpeg;
using test::TempDir;

// The movie's picture at `seconds`, as the PSP's decoder would show it.
std::vector<uint8_t> MovieFrame(const TempDir& dir, const std::string& movie, double seconds) {
  const std::string raw = dir.file("frame.rgb");
  char at[32];
  std::snprintf(at, sizeof at, "%.3f", seconds);
  if (!Ffmpeg("-i '" + movie + "' -ss " + at + " -frames:v 1 -f rawvideo -pix_fmt rgb24 '" + raw +
              "'")) {
    return {};
  }
  return test::ReadBytes(raw);
}

std::string ConvertedMovie(const JobSpec& spec) {
  JobResult result;
  JobCallbacks callbacks;
  callbacks.onFinished = [&result](const JobResult& r) { result = r; };
  StartJob(spec, callbacks)->wait();
  return result.outcome == Outcome::Completed ? result.outputPath : std::string();
}

struct Rgb {
  const PreviewFrame& frame;
  int brightness(int x, int y) const {
    const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(frame.width) + size_t(x)) * 3;
    return (frame.rgb[at] + frame.rgb[at + 1] + frame.rgb[at + 2]) / 3;
  }
  // The mean brightness of a column.
  double column(int x) const {
    double sum = 0;
    for (int y = 0; y < frame.height; ++y) sum += brightness(x, y);
    return sum / frame.height;
  }
};

double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 255;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
  return sum / double(a.size());
}

// Converts the clip with the settings and compares the preview at `seconds` with the
// movie's frame there.
PreviewFrame PreviewMatchingTheMovie(const TempDir& dir, const std::string& clip, double seconds) {
  ConversionSettings settings;  // MPEG-4, 368 x 208 on a 16:9 screen, the source's own shape
  settings.outputFolder = dir.path() + "/";
  const JobSpec spec = MakeJobSpec(settings, clip, dir.file("movie.mp4"));
  const PreviewFrame frame = RenderPreviewFrame(spec, int64_t(seconds * 1e7));
  EXPECT_EQ(frame.problem, "");
  EXPECT_EQ(frame.width, 368);
  EXPECT_EQ(frame.height, 208);
  EXPECT_NEAR(double(frame.timeHns) / 1e7, seconds, 0.05);
  EXPECT_NEAR(double(frame.durationHns) / 1e7, 2.0, 0.1);
  const std::string movie = ConvertedMovie(spec);
  EXPECT_FALSE(movie.empty());
  // What the encoder loses, and no more.
  EXPECT_LT(MeanDifference(frame.rgb, MovieFrame(dir, movie, seconds)), 8.0);
  return frame;
}

TEST(PreviewFrame, AFourByThreeClipShowsItsBarsLikeTheMovie) {
  TempDir dir;
  const std::string clip = dir.file("square.mkv");
  ASSERT_TRUE(Ffmpeg(
      "-f lavfi -i \"color=white:s=320x240:r=25:d=2,drawbox=x=100:y=80:w=120:h=80:c=red:t=fill\" "
      "-f lavfi -i sine=d=2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac '" +
      clip + "'"));
  const PreviewFrame frame = PreviewMatchingTheMovie(dir, clip, 1.0);
  ASSERT_EQ(frame.rgb.size(), 368u * 208u * 3u);
  const Rgb rgb{frame};
  // 4:3 on 16:9 fills three quarters of the width: 46 pixels of black on either side.
  for (int x : {0, 20, 40, 327, 347, 367}) EXPECT_LT(rgb.column(x), 25) << x;
  for (int x : {52, 100, 315}) EXPECT_GT(rgb.column(x), 200) << x;
}

TEST(PreviewFrame, ATurnedClipStandsUprightLikeTheMovie) {
  TempDir dir;
  const std::string plain = dir.file("plain.mp4");
  const std::string clip = dir.file("turned.mp4");
  // Stored on its side with its left half white, and tagged to be turned so that the
  // white half is on top.
  ASSERT_TRUE(Ffmpeg(
      "-f lavfi -i \"color=black:s=320x240:r=25:d=2,drawbox=x=0:y=0:w=160:h=240:c=white:t=fill\" "
      "-f lavfi -i sine=d=2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac '" +
      plain + "'"));
  ASSERT_TRUE(Ffmpeg("-i '" + plain + "' -c copy -metadata:s:v rotate=270 '" + clip + "'"));
  // ffmpeg's own player path agrees about where the top is.
  const std::string shown = dir.file("shown.gray");
  ASSERT_TRUE(Ffmpeg("-i '" + clip + "' -frames:v 1 -f rawvideo -pix_fmt gray '" + shown + "'"));
  const std::vector<uint8_t> upright = test::ReadBytes(shown);
  ASSERT_EQ(upright.size(), 240u * 320u);
  ASSERT_GT(upright[40 * 240 + 120], 200);
  ASSERT_LT(upright[280 * 240 + 120], 40);
  const PreviewFrame frame = PreviewMatchingTheMovie(dir, clip, 0.5);
  ASSERT_EQ(frame.rgb.size(), 368u * 208u * 3u);
  const Rgb rgb{frame};
  EXPECT_GT(rgb.brightness(184, 40), 200);
  EXPECT_LT(rgb.brightness(184, 168), 40);
  // Upright 3:4 on 16:9: the picture is 42 % of the width, bars beside it.
  EXPECT_LT(rgb.brightness(40, 40), 25);
  EXPECT_LT(rgb.brightness(327, 40), 25);
}

// Far into a file, the preview reads the subtitles from shortly before its time, not from
// the start, and still has the forced subpicture on screen there.
TEST(PreviewFrame, AForcedSubpictureFarIntoTheFileIsShown) {
  TempDir dir;
  const std::string plain = dir.file("plain.ts");
  const std::string clip = dir.file("clip.mkv");
  ASSERT_TRUE(
      Ffmpeg("-f lavfi -i color=gray:s=320x240:r=25:d=40 -f lavfi -i sine=d=40 "
             "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 25 -c:a mp2 '" +
             plain + "'"));
  ASSERT_TRUE(test::MuxWithBoxSubtitles(plain, clip, "matroska", AV_CODEC_ID_DVD_SUBTITLE, 320, 240,
                                        {{500, 1500, 60, 180, 200, 40, true},
                                         {29000, 31000, 60, 180, 200, 40, true},
                                         {31000, 33000, 60, 20, 200, 40, false}}));
  ConversionSettings settings;  // forced subtitles, the default
  settings.outputFolder = dir.path() + "/";
  const JobSpec spec = MakeJobSpec(settings, clip, dir.file("movie.mp4"));
  for (const auto& [seconds, shown] : {std::pair{30.5, true}, {28.5, false}, {32.5, false}}) {
    const PreviewFrame frame = RenderPreviewFrame(spec, int64_t(seconds * 1e7));
    ASSERT_EQ(frame.problem, "") << seconds;
    ASSERT_EQ(frame.rgb.size(), 368u * 208u * 3u);
    const Rgb rgb{frame};
    // The box's middle, on the 4:3 picture pillar-boxed into 16:9.
    EXPECT_EQ(rgb.brightness(46 + 160 * 276 / 320, 200 * 208 / 240) > 200, shown) << seconds;
    EXPECT_LT(rgb.brightness(46 + 160 * 276 / 320, 40 * 208 / 240), 200)
        << "the unforced one stays off at " << seconds;
  }
}

TEST(PreviewFrame, AStopOrAFileWithoutPictureGivesTheReasonInstead) {
  TempDir dir;
  const std::string sound = dir.file("sound.wav");
  ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=d=1 '" + sound + "'"));
  JobSpec spec;
  spec.inputPath = sound;
  spec.video.width = 368;
  spec.video.height = 208;
  EXPECT_EQ(RenderPreviewFrame(spec, 0).problem, "no picture stream in the input");
  spec.inputPath = dir.file("missing.avi");
  EXPECT_FALSE(RenderPreviewFrame(spec, 0).problem.empty());
  std::stop_source stop;
  stop.request_stop();
  spec.inputPath = sound;
  const PreviewFrame canceled = RenderPreviewFrame(spec, 0, stop.get_token());
  EXPECT_EQ(canceled.problem, "canceled");
  EXPECT_TRUE(canceled.rgb.empty());
}

}  // namespace
}  // namespace qm
