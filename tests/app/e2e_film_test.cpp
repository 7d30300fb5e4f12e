// Film from an NTSC DVD, as a viewer sees it on the PSP: each film picture shown once, at
// the film's 23.976 pictures a second, never combed, and in time with the sound. The film
// carries its picture number as a barcode, read back from every picture of the movie.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "conversion_fixture.h"
#include "support/film_clips.h"

namespace qm::test {
namespace {

constexpr int kFilmPictures = 96;  // four seconds

// The barcode of each picture of a movie, and whether every stripe of it is cleanly black
// or white (a picture mixing two film pictures has grey or combed stripes).
struct Barcodes {
  std::vector<int> values;
  std::vector<bool> clean;
};

Barcodes ReadBarcodes(const std::string& movie) {
  const int width = std::atoi(Probe(movie, "stream=width", "v:0").c_str());
  const int height = std::atoi(Probe(movie, "stream=height", "v:0").c_str());
  std::string raw;
  RunCommand("ffmpeg -nostdin -v error -i '" + movie +
                 "' -vf format=gray -vsync passthrough -f rawvideo - 2>/dev/null",
             &raw);
  Barcodes codes;
  const size_t pictureBytes = static_cast<size_t>(width) * height;
  if (pictureBytes == 0) return codes;
  // The barcode fills the top third; both fields of it are read.
  const int firstRow = height / 48;
  const int lastRow = height * 15 / 48;
  for (size_t at = 0; at + pictureBytes <= raw.size(); at += pictureBytes) {
    const auto* picture = reinterpret_cast<const unsigned char*>(raw.data() + at);
    int value = 0;
    bool clean = true;
    for (int bit = 0; bit < kBarcodeBits; ++bit) {
      const int x = (2 * bit + 1) * width / (2 * kBarcodeBits);
      int darkest = 255;
      int brightest = 0;
      int sum = 0;
      for (int y = firstRow; y < lastRow; ++y) {
        const int v = picture[y * width + x];
        darkest = std::min(darkest, v);
        brightest = std::max(brightest, v);
        sum += v;
      }
      clean = clean && (brightest <= 70 || darkest >= 185);
      value = value * 2 + (sum >= 128 * (lastRow - firstRow) ? 1 : 0);
    }
    codes.values.push_back(value);
    codes.clean.push_back(clean);
  }
  return codes;
}

// Seconds by which the picture of `path` starts after its sound.
double PictureLead(const std::string& path) {
  return ToDouble(Probe(path, "stream=start_time", "v:0")) -
         ToDouble(Probe(path, "stream=start_time", "a:0"));
}

ConversionSettings FilmSettings(const TempDir& dir) {
  ConversionSettings settings = TestSettings(dir, 1);
  settings.displayAspectRatio = 0;  // the 4:3 film fills the 4:3 picture: no bars
  settings.width = 320;
  settings.height = 240;
  return settings;  // "same" frame rate, automatic inverse telecine
}

// Each film picture from the first shown to the last, once and in order, with no picture
// combed. The pattern cut at the start may leave the first film picture with one field
// only (blended, and shown twice while decimation finds its step), and the last cycle of
// five may keep a repeat.
void ExpectEveryFilmPictureOnce(const Barcodes& codes, int firstAtMost, int lastAtLeast) {
  const std::vector<int>& v = codes.values;
  ASSERT_GT(v.size(), 10u);
  size_t first = 0;
  while (first + 1 < v.size() && v[first + 1] == v[first]) ++first;  // the start's padding
  size_t last = v.size() - 1;
  while (last > first && v[last - 1] == v[last]) --last;  // the end's padding
  EXPECT_LE(v[first], firstAtMost);
  EXPECT_GE(v[last], lastAtLeast);
  int repeats = 0;
  for (size_t i = first + 1; i <= last; ++i) {
    EXPECT_LE(v[i] - v[i - 1], 1) << "film picture " << v[i - 1] + 1 << " missing";
    EXPECT_GE(v[i] - v[i - 1], 0) << "film pictures out of order at picture " << i;
    if (v[i] == v[i - 1]) {
      ++repeats;
      EXPECT_GT(i + 5, last) << "film picture " << v[i] << " shown twice";
    }
    EXPECT_TRUE(codes.clean[i]) << "picture " << i << " mixes two film pictures";
  }
  EXPECT_LE(repeats, 1);
}

// The film picture each movie picture shows, against the one shown in the source at that
// time; the sound starts at the movie's start, so this is how far the picture is off it.
double FilmPicturesOffSound(const Barcodes& codes, double expectedLead) {
  std::vector<double> offsets;
  for (size_t i = 0; i < codes.values.size(); ++i) {
    offsets.push_back(codes.values[i] - static_cast<double>(i) - expectedLead);
  }
  std::nth_element(offsets.begin(), offsets.begin() + offsets.size() / 2, offsets.end());
  return offsets[offsets.size() / 2];
}

class HardTelecine : public ::testing::TestWithParam<int> {};

TEST_P(HardTelecine, EveryFilmPictureOnceInEveryPhaseOfThePattern) {
  const int phase = GetParam();
  TempDir dir;
  const std::string clip = dir.file("film.mpg");
  ASSERT_TRUE(MakeHardTelecinedFilm(clip, kFilmPictures, phase));
  const std::string movie = dir.file("movie.mp4");
  const FileRun result = Convert(FilmSettings(dir), clip, movie);
  ASSERT_EQ(result.outcome, Outcome::Completed) << result.reason;
  EXPECT_NEAR(result.probe.frameRate.value(), 23.976, 0.001);
  EXPECT_EQ(Probe(movie, "stream=avg_frame_rate", "v:0"), "24000/1001");
  const Barcodes codes = ReadBarcodes(movie);
  // Cutting `phase` stored pictures loses the film pictures wholly inside them.
  ExpectEveryFilmPictureOnce(codes, phase, kFilmPictures - 2);
  // Each stored picture cut takes 0.8 of a film picture off the start.
  const double lead = 0.8 * phase - PictureLead(clip) * 24000 / 1001;
  EXPECT_LE(std::fabs(FilmPicturesOffSound(codes, lead)), 1.0) << "in time with the sound";
}

INSTANTIATE_TEST_SUITE_P(Phases, HardTelecine, ::testing::Range(0, 5));

TEST(SoftTelecine, RepeatFieldFlagsGiveTheFilmsOwnPictures) {
  TempDir dir;
  const std::string clip = dir.file("film.mpg");
  ASSERT_TRUE(MakeSoftTelecinedFilm(clip, kFilmPictures));
  const std::string movie = dir.file("movie.mp4");
  const FileRun result = Convert(FilmSettings(dir), clip, movie);
  ASSERT_EQ(result.outcome, Outcome::Completed) << result.reason;
  EXPECT_EQ(Probe(movie, "stream=avg_frame_rate", "v:0"), "24000/1001");
  const Barcodes codes = ReadBarcodes(movie);
  ExpectEveryFilmPictureOnce(codes, 0, kFilmPictures - 1);
  EXPECT_LE(std::fabs(FilmPicturesOffSound(codes, -PictureLead(clip) * 24000 / 1001)), 1.0);
}

// How unevenly the movie's pictures move through the content's time: the mean distance of
// each step from the even step of its frame rate, in 1/119.88 s (the barcode's unit).
double Judder(const std::string& movie) {
  const std::vector<int> v = ReadBarcodes(movie).values;
  const std::string rate = Probe(movie, "stream=avg_frame_rate", "v:0");
  const double fps = rate == "24000/1001" ? 24000.0 / 1001 : 30000.0 / 1001;
  const double even = 120000.0 / 1001 / fps;
  size_t first = 0;
  while (first + 1 < v.size() && v[first + 1] == v[first]) ++first;
  size_t last = v.empty() ? 0 : v.size() - 1;
  while (last > first && v[last - 1] == v[last]) --last;
  double sum = 0;
  for (size_t i = first + 1; i <= last; ++i) sum += std::fabs(v[i] - v[i - 1] - even);
  return last > first ? sum / static_cast<double>(last - first) : 1e9;
}

// Film with a stretch of video between (29.97 interlaced pictures of 59.94 moments a
// second): the film is brought back, and the movie as a whole moves no less evenly than it
// does without inverse telecine. The barcode counts the content's time in 1/119.88 s: five
// a film picture, two a field of video.
TEST(MixedFilmAndVideo, MovesNoLessEvenlyThanWithoutInverseTelecine) {
  TempDir dir;
  const std::string clip = dir.file("mixed.mpg");
  ASSERT_TRUE(Ffmpeg(
      "-f lavfi -i \"" + BarcodedPictures("5*N", "24000/1001", 4.004) + "\" -f lavfi -i \"" +
      BarcodedPictures("480+2*N", "60000/1001", 1.001) + "\" -f lavfi -i \"" +
      BarcodedPictures("600+5*N", "24000/1001", 4.004) +
      "\" -f lavfi -i sine=d=9.009 -filter_complex \"[0]telecine=first_field=top,setsar=1[a];"
      "[1]tinterlace=mode=interleave_top,setfield=tff,setsar=1[b];"
      "[2]telecine=first_field=top,setsar=1[c];[a][b][c]concat=n=3:v=1:a=0[v]\" "
      "-map [v] -map 3:a -c:v mpeg2video -flags +ilme+ildct -top 1 -b:v 8M -aspect 4:3 "
      "-c:a mp2 -f vob '" +
      clip + "'"));
  ConversionSettings settings = FilmSettings(dir);
  const std::string film = dir.file("film.mp4");
  FileRun result = Convert(settings, clip, film);
  ASSERT_EQ(result.outcome, Outcome::Completed) << result.reason;
  EXPECT_EQ(Probe(film, "stream=avg_frame_rate", "v:0"), "24000/1001");
  settings.inverseTelecine = 2;
  const std::string plain = dir.file("plain.mp4");
  result = Convert(settings, clip, plain);
  ASSERT_EQ(result.outcome, Outcome::Completed) << result.reason;
  EXPECT_EQ(Probe(plain, "stream=avg_frame_rate", "v:0"), "30000/1001");
  const double withFilm = Judder(film);
  const double without = Judder(plain);
  EXPECT_LT(withFilm, without);
  EXPECT_LT(withFilm, 0.5) << "only the video stretch steps unevenly";

  // Both stretches of film: every film picture once (the first and last may be repeated
  // to fill the movie's start and end).
  const std::vector<int> v = ReadBarcodes(film).values;
  for (int value = 5; value < 1075; value += 5) {
    if (value >= 480 && value < 600) continue;
    EXPECT_EQ(std::count(v.begin(), v.end(), value), 1) << "film picture at " << value;
  }
}

}  // namespace
}  // namespace qm::test
