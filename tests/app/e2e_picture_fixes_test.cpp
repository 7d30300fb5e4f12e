// Today's inputs come out as a player shows them: turned upright, deinterlaced, in the
// chosen language, with subtitles burnt in, framed by the picture's own shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "conversion_fixture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace qm::test {
namespace {

// One picture of a movie or a thumbnail as 8-bit luma.
struct Gray {
  // A failed probe leaves width or height at 0 through atoi, and a failed decode leaves pixels
  // short or empty; valid() catches both cases.
  int width = 0;
  int height = 0;
  std::string pixels;

  // Pixels are stored row by row, one byte each. The cast through unsigned char keeps values above
  // 127 in the 128 to 255 range instead of going negative. Callers keep x and y inside the
  // picture.
  int at(int x, int y) const {
    return static_cast<unsigned char>(pixels[static_cast<size_t>(y) * width + x]);
  }
  // Uses >= rather than == so that extra trailing bytes are accepted and only a picture that is
  // too short counts as unreadable.
  bool valid() const {
    return width > 0 && height > 0 && pixels.size() >= static_cast<size_t>(width) * height;
  }
};

// The size comes from ffprobe and the pixels come from a separate ffmpeg decode of one frame after
// seeking to `seconds`. The format=gray filter gives exactly one byte per pixel, which is the
// layout at() expects. PNG and .THM images go through the same path at time 0.
Gray GrayPicture(const std::string& path, double seconds) {
  Gray gray;
  gray.width = std::atoi(Probe(path, "stream=width", "v:0").c_str());
  gray.height = std::atoi(Probe(path, "stream=height", "v:0").c_str());
  RunCommand("ffmpeg -nostdin -v error -ss " + std::to_string(seconds) + " -i '" + path +
                 "' -frames:v 1 -vf format=gray -f rawvideo - 2>/dev/null",
             &gray.pixels);
  return gray;
}

// The box of pixels brighter than `level`.
struct Box {
  // The large left and top and the -1 right and bottom let the first bright pixel set all four
  // edges. If right stays -1, no pixel passed, and empty() reports it.
  int left = 1 << 20;
  int top = 1 << 20;
  int right = -1;
  int bottom = -1;
  bool empty() const { return right < 0; }
  // Centres are midpoints of inclusive edges. For example, left 0 and right 79 give 39.5.
  double centreX() const { return (left + right) / 2.0; }
  double centreY() const { return (top + bottom) / 2.0; }
};

// A pixel counts only when strictly brighter than `level`. Rows above `fromY` are skipped, which
// lets the subtitle check look at the lower third alone.
Box BoxAbove(const Gray& gray, int level, int fromY = 0) {
  Box box;
  for (int y = fromY; y < gray.height; ++y) {
    for (int x = 0; x < gray.width; ++x) {
      if (gray.at(x, y) <= level) continue;
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x);
      box.top = std::min(box.top, y);
      box.bottom = std::max(box.bottom, y);
    }
  }
  return box;
}

// Which corner the white marker is in, within the grey picture (bars are black): "TL",
// "TR", "BL" or "BR".
std::string MarkerCorner(const Gray& gray) {
  // A threshold of 60 takes in the grey picture but not the black bars, and 200 takes in only the
  // white marker. Comparing against the picture's centre instead of the frame's keeps bars from
  // shifting the answer. In the 320x240 source, the 80x60 marker's centre (39.5, 29.5) against the
  // picture centre (159.5, 119.5) gives "TL".
  const Box picture = BoxAbove(gray, 60);
  const Box marker = BoxAbove(gray, 200);
  if (picture.empty() || marker.empty()) return "none";
  std::string corner = marker.centreY() < picture.centreY() ? "T" : "B";
  return corner + (marker.centreX() < picture.centreX() ? "L" : "R");
}

// Shared by the rotation, interlacing, language, subtitle and shape tests, so each of them
// converts with the same base settings.
ConversionSettings FixSettings(const TempDir& dir) {
  ConversionSettings settings = TestSettings(dir, 1);
  settings.displayAspectRatio = 1;  // the PSP's 16:9 screen
  return settings;
}

// ---- Rotation ----------------------------------------------------------------------

struct RotationCase {
  const char* name;
  int rotate;  // the clockwise turn a player applies
};

// GoogleTest uses this overload to print the case name in failure messages instead of the struct's
// raw bytes.
void PrintTo(const RotationCase& c, std::ostream* os) {
  *os << c.name;
}

class Rotation : public ::testing::TestWithParam<RotationCase> {};

TEST_P(Rotation, MarkerLandsWhereAPlayerShowsItAndTheShapeFollows) {
  TempDir dir;
  const std::string plain = dir.file("plain.mp4");
  const std::string clip = dir.file("turned.mp4");
  // A grey 4:3 picture with a white marker in its top left corner.
  ASSERT_TRUE(Ffmpeg(
      "-f lavfi -i \"color=gray:s=320x240:r=25:d=1,drawbox=x=0:y=0:w=80:h=60:c=white:t=fill\" "
      "-f lavfi -i sine=d=1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac '" +
      plain + "'"));
  // Stream copy re-muxes without re-encoding, so the two files differ only in the rotate tag on
  // the video stream.
  ASSERT_TRUE(Ffmpeg("-i '" + plain + "' -c copy -metadata:s:v rotate=" +
                     std::to_string(GetParam().rotate) + " '" + clip + "'"));
  // The reference: the picture ffmpeg's own player path shows.
  const std::string shown = dir.file("shown.png");
  ASSERT_TRUE(Ffmpeg("-i '" + clip + "' -frames:v 1 '" + shown + "'"));
  // The expected corner is read back from ffmpeg's own decode rather than written into the case.
  // That makes the test agree with ffmpeg's reading of each rotate angle.
  const std::string expected = MarkerCorner(GrayPicture(shown, 0));

  const std::string movie = dir.file("movie.mp4");
  const FileRun result = Convert(FixSettings(dir), clip, movie);
  ASSERT_EQ(result.outcome, Outcome::Completed) << result.reason;
  // The picture is sampled at 0.5 s, in the middle of the one-second clip.
  const Gray picture = GrayPicture(movie, 0.5);
  ASSERT_TRUE(picture.valid());
  EXPECT_EQ(MarkerCorner(picture), expected);
  const Box area = BoxAbove(picture, 60);
  // 90 and 270 stand the picture on end; 180 only turns it over and keeps it landscape.
  const bool portrait = GetParam().rotate % 180 != 0;
  // 3:4 on 16:9 fills 42 % of the width; 4:3 fills 75 %.
  const double widthShare = (area.right - area.left + 1) / 368.0;
  EXPECT_NEAR(widthShare, portrait ? 0.42 : 0.75, 0.03);

  // The converter writes the thumbnail beside the movie with the .THM extension, and it is decoded
  // like a still image.
  const Gray thumbnail = GrayPicture(dir.file("movie.THM"), 0);
  ASSERT_TRUE(thumbnail.valid());
  EXPECT_EQ(MarkerCorner(thumbnail), expected) << "the thumbnail is upright too";
}

// 0 is left out because an unturned clip has no rotation to apply.
const RotationCase kRotationCases[] = {{"Quarter", 90}, {"Half", 180}, {"ThreeQuarters", 270}};
INSTANTIATE_TEST_SUITE_P(Turned, Rotation, ::testing::ValuesIn(kRotationCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Interlacing -------------------------------------------------------------------

// Bright runs along one row: a sharp bar is one run at full brightness.
struct Runs {
  // `count` is the number of separate stretches brighter than 90 along the row, and `brightest` is
  // the maximum value anywhere on the row.
  int count = 0;
  int brightest = 0;
};

// A run is counted on each step from dark into bright. For example, the row 0, 0, 200, 200, 0, 120
// gives count 2 and brightest 200.
Runs BrightRuns(const Gray& gray, int y) {
  Runs runs;
  bool inside = false;
  for (int x = 0; x < gray.width; ++x) {
    const int v = gray.at(x, y);
    runs.brightest = std::max(runs.brightest, v);
    if (v > 90 && !inside) ++runs.count;
    inside = v > 90;
  }
  return runs;
}

// The same clip is converted twice with the same settings, changing only `deinterlace`. This way
// the sharp single bar can be put down to deinterlacing.
TEST(Interlacing, MovingBarComesOutOneSharpBarUnlessDeinterlacingIsOff) {
  TempDir dir;
  const std::string clip = dir.file("interlaced.mpg");
  // 59.94 pictures a second, a bar moving 48 pixels each, woven two by two into the fields
  // of 29.97 interlaced frames.
  ASSERT_TRUE(
      Ffmpeg("-f lavfi -i color=black:s=720x480:r=60000/1001:d=1.2 "
             "-f lavfi -i color=white:s=24x480:r=60000/1001:d=1.2 -f lavfi -i sine=d=1.2 "
             "-filter_complex \"[0][1]overlay=x='mod(48*n\\,640)':y=0,"
             "tinterlace=mode=interleave_top,setfield=tff[v]\" -map \"[v]\" -map 2:a "
             "-c:v mpeg2video -flags +ilme+ildct -top 1 -b:v 6M -c:a mp2 -f mpeg '" +
             clip + "'"));
  ConversionSettings settings = FixSettings(dir);
  const std::string woven = dir.file("woven.mp4");
  FileRun result = Convert(settings, clip, woven);
  ASSERT_EQ(result.outcome, Outcome::Completed) << result.reason;
  // The three sample times lie inside the 1.2 s clip, and each checks row 100 of the converted
  // picture.
  for (double t : {0.3, 0.6, 0.9}) {
    const Runs runs = BrightRuns(GrayPicture(woven, t), 100);
    EXPECT_EQ(runs.count, 1) << "at " << t << " s";
    EXPECT_GT(runs.brightest, 220) << "at " << t << " s";
  }
  // Uses row 50 of the small thumbnail and a lower threshold. At most one run is allowed, so a row
  // the bar has not reached also passes.
  const Runs thumbnail = BrightRuns(GrayPicture(dir.file("woven.THM"), 0), 50);
  EXPECT_LE(thumbnail.count, 1) << "the thumbnail shows whole pictures too";

  settings.deinterlace = 2;  // never: both fields stay, each half bright
  const std::string blended = dir.file("blended.mp4");
  result = Convert(settings, clip, blended);
  ASSERT_EQ(result.outcome, Outcome::Completed) << result.reason;
  const Runs runs = BrightRuns(GrayPicture(blended, 0.6), 100);
  // Two dimmer runs show the two fields' bar positions kept side by side instead of merged into
  // one picture.
  EXPECT_EQ(runs.count, 2);
  EXPECT_LT(runs.brightest, 180);
}

// ---- Audio language ----------------------------------------------------------------

// The pitch of the movie's sound, from its zero crossings over one second.
double Pitch(const std::string& movie) {
  // Decodes the first audio track of the movie to one second of mono signed 16-bit samples at 48
  // kHz on standard output.
  std::string raw;
  RunCommand("ffmpeg -nostdin -v error -i '" + movie +
                 "' -map 0:a:0 -ac 1 -ar 48000 -t 1 -f s16le - 2>/dev/null",
             &raw);
  const auto* samples = reinterpret_cast<const int16_t*>(raw.data());
  const size_t count = raw.size() / 2;
  int crossings = 0;
  for (size_t i = 1; i < count; ++i) {
    // A sine changes sign twice per cycle, so crossings / 2 per second gives the frequency. For
    // example, 48000 samples of a 300 Hz tone give about 600 crossings, which returns 300.
    if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
  }
  // Returns 0 when no audio was decoded, so a missing track fails the tolerance check instead of
  // dividing by zero.
  return count > 0 ? crossings / 2.0 * 48000.0 / static_cast<double>(count) : 0;
}

struct LanguageCase {
  const char* name;
  const char* choice;  // the "Audio language" setting
  double pitch;        // of the track that must come out
  bool noted;          // the choice could not be met and the result says so
};

void PrintTo(const LanguageCase& c, std::ostream* os) {
  *os << c.name;
}

class AudioLanguage : public ::testing::TestWithParam<LanguageCase> {};

// The three tracks differ only in pitch, so the measured pitch shows which one the converter kept.
// The tolerance is 5 % of the expected frequency.
TEST_P(AudioLanguage, ChoosesTheTrackAndSaysWhenItCannot) {
  TempDir dir;
  const std::string clip = dir.file("languages.mkv");
  // English 300 Hz, French 600 Hz (flagged default), German 1200 Hz.
  ASSERT_TRUE(Ffmpeg(
      "-f lavfi -i color=gray:s=320x240:r=25:d=1.5 -f lavfi -i sine=f=300:d=1.5 "
      "-f lavfi -i sine=f=600:d=1.5 -f lavfi -i sine=f=1200:d=1.5 "
      "-map 0 -map 1 -map 2 -map 3 -c:v libx264 -preset ultrafast -c:a aac "
      "-metadata:s:a:0 language=eng -metadata:s:a:1 language=fre -metadata:s:a:2 language=ger "
      "-disposition:a:0 0 -disposition:a:1 default -disposition:a:2 0 '" +
      clip + "'"));
  ConversionSettings settings = FixSettings(dir);
  settings.audioLanguage = GetParam().choice;
  const std::string movie = dir.file("movie.mp4");
  const FileRun result = Convert(settings, clip, movie);
  ASSERT_EQ(result.outcome, Outcome::Completed) << result.reason;
  EXPECT_NEAR(Pitch(movie), GetParam().pitch, GetParam().pitch * 0.05);
  // A note must be present exactly when the case expects the choice to fall back to the default
  // track.
  EXPECT_EQ(!result.probe.note.empty(), GetParam().noted) << result.probe.note;
}

// "deu" must find the track tagged "ger". "3" picks the 1200 Hz track, so track numbers count from
// 1. "jpn" and "7" match nothing and land on the 600 Hz default.
const LanguageCase kLanguageCases[] = {
    {"FileDefault", "", 600, false},
    {"TerminologyCodeMatchesBibliographic", "deu", 1200, false},
    {"TwoLetterCode", "en", 300, false},
    {"TrackNumber", "3", 1200, false},
    {"MissingLanguageFallsBackToDefault", "jpn", 600, true},
    {"MissingTrackFallsBackToDefault", "7", 600, true},
};
INSTANTIATE_TEST_SUITE_P(Tracks, AudioLanguage, ::testing::ValuesIn(kLanguageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Subtitles ---------------------------------------------------------------------

// Writes a Matroska file holding one DVD subtitle track for a width x height picture: a
// white box in the lower part of the picture, shown from 0.6 s to 1.4 s. The ffmpeg command
// line cannot make picture subtitles out of text, so the DVD encoder is called directly.
bool WriteDvdSubtitles(const std::string& path, int width, int height) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_DVD_SUBTITLE);
  // Returns false when this ffmpeg build has no DVD subtitle encoder.
  if (codec == nullptr) return false;
  // avcodec_free_context takes a pointer to the pointer, hence the lambda that passes the address
  // of its parameter.
  std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> encoder(
      avcodec_alloc_context3(codec), [](AVCodecContext* c) { avcodec_free_context(&c); });
  // The canvas size tells the encoder the picture the bitmap is placed on.
  encoder->width = width;
  encoder->height = height;
  encoder->time_base = {1, 1000};
  if (avcodec_open2(encoder.get(), codec, nullptr) < 0) return false;

  // Every index is 1, so the whole 160x40 rectangle takes the second palette entry.
  std::vector<uint8_t> indices(160 * 40, 1);
  uint32_t palette[4] = {0x00000000, 0xffffffff, 0xff000000, 0xff808080};
  AVSubtitleRect rect{};
  rect.type = SUBTITLE_BITMAP;
  // On the 640x360 caller this puts the box at x 240, rows 290 to 329, which is inside the lower
  // third (rows 240 and up) that TextPixels inspects.
  rect.x = (width - 160) / 2;
  rect.y = height - 70;
  rect.w = 160;
  rect.h = 40;
  rect.nb_colors = 4;
  rect.data[0] = indices.data();
  rect.linesize[0] = 160;
  rect.data[1] = reinterpret_cast<uint8_t*>(palette);
  AVSubtitleRect* rects[1] = {&rect};
  AVSubtitle subtitle{};
  subtitle.num_rects = 1;
  subtitle.rects = rects;
  // Display times are in milliseconds relative to pts. Starting at 0.6 s, 0 to 800 shows the box
  // until 1.4 s, matching the text cue's interval.
  subtitle.start_display_time = 0;
  subtitle.end_display_time = 800;
  // AVSubtitle pts is in AV_TIME_BASE units, which are microseconds.
  subtitle.pts = 600000;  // microseconds
  // avcodec_encode_subtitle returns the number of bytes written into this 64 KiB buffer, or a
  // negative error.
  std::vector<uint8_t> bytes(1 << 16);
  const int size = avcodec_encode_subtitle(encoder.get(), bytes.data(),
                                           static_cast<int>(bytes.size()), &subtitle);
  if (size <= 0) return false;

  AVFormatContext* raw = nullptr;
  if (avformat_alloc_output_context2(&raw, nullptr, "matroska", path.c_str()) < 0) return false;
  std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> format(raw, [](AVFormatContext* f) {
    avio_closep(&f->pb);
    avformat_free_context(f);
  });
  // Copying the encoder's parameters gives the muxer the codec and canvas size for the track
  // header.
  AVStream* stream = avformat_new_stream(raw, nullptr);
  if (stream == nullptr || avcodec_parameters_from_context(stream->codecpar, encoder.get()) < 0)
    return false;
  stream->time_base = {1, 1000};
  if (avio_open(&raw->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return false;
  if (avformat_write_header(raw, nullptr) < 0) return false;
  std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(),
                                                        [](AVPacket* p) { av_packet_free(&p); });
  if (av_new_packet(packet.get(), size) < 0) return false;
  std::copy(bytes.begin(), bytes.begin() + size, packet->data);
  // Rescaled after avformat_write_header because the muxer may change the stream time_base when
  // writing the header.
  packet->pts = packet->dts = av_rescale_q(600, {1, 1000}, stream->time_base);
  packet->duration = av_rescale_q(800, {1, 1000}, stream->time_base);
  packet->stream_index = 0;
  // The && short-circuits, so the trailer is written only after the packet has been written.
  return av_interleaved_write_frame(raw, packet.get()) >= 0 && av_write_trailer(raw) >= 0;
}

struct SubtitleCase {
  const char* name;
  // When `track` is non-empty, its "-map 2" refers to the third input, which the test adds only in
  // that case.
  const char* track;   // ffmpeg arguments that add the subtitle track; empty = none
  const char* choice;  // the "Subtitles" setting; "FILE" = the .srt beside the clip
  bool shown;
  bool picture = false;  // a DVD subtitle track instead of text
};

void PrintTo(const SubtitleCase& c, std::ostream* os) {
  *os << c.name;
}

class Subtitles : public ::testing::TestWithParam<SubtitleCase> {};

// White text pixels in the lower third of the picture, and anywhere above it.
std::pair<int, int> TextPixels(const Gray& gray) {
  std::pair<int, int> counts{0, 0};
  for (int y = 0; y < gray.height; ++y) {
    for (int x = 0; x < gray.width; ++x) {
      if (gray.at(x, y) > 220) ++(y >= gray.height * 2 / 3 ? counts.first : counts.second);
    }
  }
  return counts;
}

// The .srt is always written. It becomes a muxed track, is used as the external file, or is
// ignored, depending on the case.
TEST_P(Subtitles, TextIsBurntInOnlyWhileTheCueIsShown) {
  TempDir dir;
  const std::string srt = dir.file("cue.srt");
  const std::string cue = "1\n00:00:00,600 --> 00:00:01,400\nHello PSP\n\n";
  WriteBytes(srt, std::vector<uint8_t>(cue.begin(), cue.end()));
  const std::string dvd = dir.file("dvd.mkv");
  if (GetParam().picture) {
    // The DVD bitmap is sized for the 640x360 clip made next.
    ASSERT_TRUE(WriteDvdSubtitles(dvd, 640, 360));
  }
  const std::string clip = dir.file("clip.mkv");
  ASSERT_TRUE(Ffmpeg(
      "-f lavfi -i color=gray:s=640x360:r=25:d=2 -f lavfi -i sine=d=2 " +
      std::string(*GetParam().track ? "-i '" + (GetParam().picture ? dvd : srt) + "' " : "") +
      "-map 0 -map 1 " + GetParam().track + " -c:v libx264 -preset ultrafast -c:a aac '" + clip +
      "'"));
  ConversionSettings settings = FixSettings(dir);
  // "FILE" is replaced by the path of the .srt; every other choice is passed on as written.
  settings.subtitles = std::string(GetParam().choice) == "FILE" ? srt : GetParam().choice;
  const std::string movie = dir.file("movie.mp4");
  const FileRun result = Convert(settings, clip, movie);
  ASSERT_EQ(result.outcome, Outcome::Completed) << result.reason;

  // 0.2 s is before the cue starts at 0.6 s, 1.0 s falls inside it, and 1.8 s is after it ends at
  // 1.4 s.
  EXPECT_EQ(TextPixels(GrayPicture(movie, 0.2)).first, 0) << "before the cue";
  const Gray shown = GrayPicture(movie, 1.0);
  const std::pair<int, int> during = TextPixels(shown);
  if (GetParam().shown) {
    EXPECT_GT(during.first, 30);
    if (!GetParam().picture) {
      // Capital letters at least 9 of the 208 lines tall read on the PSP's screen.
      const Box text = BoxAbove(shown, 220, shown.height * 2 / 3);
      EXPECT_GE(text.bottom - text.top + 1, 9) << "a legible line at 368x208";
    }
  } else {
    EXPECT_EQ(during.first, 0);
  }
  // The grey background stays below 220, so any bright pixel above the lower third is unexpected.
  EXPECT_EQ(during.second, 0) << "nothing above the lower third";
  EXPECT_EQ(TextPixels(GrayPicture(movie, 1.8)).first, 0) << "after the cue";
}

// "forced" shows a track only when it carries the forced flag, while "off" hides even a forced
// track.
const SubtitleCase kSubtitleCases[] = {
    {"TrackByLanguage", "-map 2 -c:s srt -metadata:s:s:0 language=eng", "en", true},
    {"TrackByNumber", "-map 2 -c:s srt", "1", true},
    {"ForcedTrackByDefault", "-map 2 -c:s srt -disposition:s:0 forced", "forced", true},
    {"UnforcedTrackNotByDefault", "-map 2 -c:s srt", "forced", false},
    {"Off", "-map 2 -c:s srt -disposition:s:0 forced", "off", false},
    {"ExternalFile", "", "FILE", true},
    {"PictureTrackByNumber", "-map 2 -c:s copy", "1", true, true},
    {"ForcedPictureTrackByDefault", "-map 2 -c:s copy -disposition:s:0 forced", "forced", true,
     true},
};
INSTANTIATE_TEST_SUITE_P(Burnt, Subtitles, ::testing::ValuesIn(kSubtitleCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SubtitleFailure, UnreadableSubtitleFileFailsTheJobWithAReason) {
  TempDir dir;
  const std::string clip = dir.file("clip.mkv");
  ASSERT_TRUE(
      Ffmpeg("-f lavfi -i color=gray:s=320x240:r=25:d=1 -f lavfi -i sine=d=1 "
             "-c:v libx264 -preset ultrafast -c:a aac '" +
             clip + "'"));
  const std::string broken = dir.file("broken.srt");
  // These bytes are not a readable subtitle file. The job must fail, and its reason must mention
  // subtitles.
  WriteBytes(broken, {0x00, 0xff, 0x13, 0x37, 0x00});
  ConversionSettings settings = FixSettings(dir);
  settings.subtitles = broken;
  const FileRun result = Convert(settings, clip, dir.file("movie.mp4"));
  EXPECT_EQ(result.outcome, Outcome::Failed);
  EXPECT_NE(result.reason.find("subtitles"), std::string::npos) << result.reason;
}

// ---- The picture's own shape -------------------------------------------------------

struct ShapeCase {
  // Each ShapeCase sits in its own file's unnamed namespace, so the two definitions do not collide
  // at link time.
  const char* name;
  const char* size;
  int pillar;  // black columns at each side of the 368x208 movie
  int bar;     // black rows at the top and bottom
};

void PrintTo(const ShapeCase& c, std::ostream* os) {
  *os << c.name;
}

class AutoAspect : public ::testing::TestWithParam<ShapeCase> {};

// A white source against black bars makes the bright box the picture's own area. The values 367
// and 207 are the last column and row indices of the 368x208 movie.
TEST_P(AutoAspect, PictureKeepsItsOwnShapeOnTheWideScreen) {
  TempDir dir;
  const std::string clip = dir.file("clip.mp4");
  ASSERT_TRUE(Ffmpeg(std::string("-f lavfi -i color=white:s=") + GetParam().size +
                     ":r=25:d=1 -f lavfi -i sine=d=1 -c:v libx264 -preset ultrafast "
                     "-pix_fmt yuv420p -c:a aac '" +
                     clip + "'"));
  const std::string movie = dir.file("movie.mp4");
  const FileRun result = Convert(FixSettings(dir), clip, movie);
  ASSERT_EQ(result.outcome, Outcome::Completed) << result.reason;
  const Box area = BoxAbove(GrayPicture(movie, 0.5), 128);
  ASSERT_FALSE(area.empty());
  EXPECT_NEAR(area.left, GetParam().pillar, 2);
  EXPECT_NEAR(367 - area.right, GetParam().pillar, 2);
  EXPECT_NEAR(area.top, GetParam().bar, 2);
  EXPECT_NEAR(207 - area.bottom, GetParam().bar, 2);
}

// For 640x480, 4:3 on the 16:9 screen fills 0.75 of 368 columns, or 276, which leaves (368 − 276)
// / 2 = 46 on each side.
const ShapeCase kShapeCases[] = {
    {"FourByThreeIsPillarBoxed", "640x480", 46, 0},
    {"SixteenByNineFills", "1280x720", 0, 0},
    {"WideFilmIsLetterBoxed", "752x320", 0, 24},
};
INSTANTIATE_TEST_SUITE_P(Shapes, AutoAspect, ::testing::ValuesIn(kShapeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qm::test
