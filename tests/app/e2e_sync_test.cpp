// Picture and sound stay together, cancel keeps what it should, pictures are framed right.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include "conversion_fixture.h"

namespace qm::test {
namespace {

// Raw bytes that ffmpeg decodes from one stream of a file.
std::string DecodeRaw(const std::string& path, const std::string& options) {
  std::string out;
  RunCommand("ffmpeg -nostdin -v error -i '" + path + "' " + options + " - 2>/dev/null", &out);
  return out;
}

std::vector<double> FrameTimes(const std::string& movie) {
  std::string out;
  RunCommand("ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 '" +
                 movie + "' 2>/dev/null",
             &out);
  std::vector<double> times;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) times.push_back(ToDouble(line));
  return times;
}

// Times of frames that start a white flash (mean luma of a 16x16 thumbnail above 128).
std::vector<double> FlashTimes(const std::string& movie) {
  const std::string raw = DecodeRaw(movie, "-map 0:v:0 -vf scale=16:16,format=gray -f rawvideo");
  const std::vector<double> times = FrameTimes(movie);
  std::vector<double> flashes;
  bool wasBright = false;
  for (size_t i = 0; i * 256 + 256 <= raw.size() && i < times.size(); ++i) {
    int sum = 0;
    for (size_t k = 0; k < 256; ++k) sum += static_cast<unsigned char>(raw[i * 256 + k]);
    const bool bright = sum / 256 > 128;
    if (bright && !wasBright) flashes.push_back(times[i]);
    wasBright = bright;
  }
  return flashes;
}

// Times at which a beep starts after at least half a second of quiet.
std::vector<double> BeepOnsets(const std::string& movie) {
  const double rate = ToDouble(Probe(movie, "stream=sample_rate", "a:0"));
  double start = ToDouble(Probe(movie, "stream=start_time", "a:0"));
  if (start < 0) start = 0;
  const std::string raw = DecodeRaw(movie, "-map 0:a:0 -ac 1 -f s16le");
  const auto* samples = reinterpret_cast<const int16_t*>(raw.data());
  const size_t count = raw.size() / 2;
  std::vector<double> onsets;
  size_t quiet = static_cast<size_t>(rate);
  for (size_t i = 0; i < count; ++i) {
    if (std::abs(samples[i]) > 3000) {
      if (quiet > rate / 2) onsets.push_back(start + i / rate);
      quiet = 0;
    } else {
      ++quiet;
    }
  }
  return onsets;
}

const std::string kFlashes =
    "-f lavfi -i \"color=c=black:size=320x240:rate=25,"
    "geq=lum='if(lt(mod(T,1),0.04),235,16)':cb=128:cr=128\" ";
const std::string kBeeps =
    "-f lavfi -i \"aevalsrc='if(lt(mod(t,1),0.05),0.8*sin(2*PI*1000*t),0)':s=48000\" ";

struct SyncCase {
  const char* name;
  std::string make;  // ffmpeg arguments; the output path follows
  const char* file;
  // ffmpeg arguments that damage the clip made (read with -i) into the one converted.
  std::string damage = "";
  int copies = 1;  // the clip joined to itself, as `cat` joins files
  // Of picture each copy gives, when the movie's lengths are checked; 0: not checked.
  double seconds = 0;
};

// A bitstream filter that moves the stamps of sound packet `packet` by `ticks` of 90 kHz.
std::string MovedSoundStamp(int packet, int ticks, bool decodingTimeToo) {
  auto moved = [&](const std::string& key, const std::string& stamp) {
    return key + "=if(eq(N\\," + std::to_string(packet) + ")\\," + stamp + "+" +
           std::to_string(ticks) + "\\," + stamp + ")";
  };
  std::string filter = "setts=" + moved("pts", "PTS");
  if (decodingTimeToo) filter += ":" + moved("dts", "DTS");
  return "-c copy -bsf:a \"" + filter + "\" ";
}

const SyncCase kSyncCases[] = {
    {"TransportStreamFarFromZero",
     kFlashes + kBeeps + "-t 5 -c:v mpeg2video -q:v 2 -c:a mp2 -output_ts_offset 1000", "far.ts"},
    {"AudioStartsOneSecondLate",
     kFlashes + "-itsoffset 1 " + kBeeps + "-t 5 -c:v libx264 -preset ultrafast -c:a aac",
     "late.mkv"},
    // One AC-3 packet of a program stream stamped 64 ms late (its followers in the same
    // packet with it): the sound after it keeps its place.
    {"SoundPacketStampedLateInAProgramStream",
     kFlashes + kBeeps + "-t 5 -c:v mpeg2video -q:v 2 -c:a ac3 -f vob", "glitch.mpg",
     MovedSoundStamp(100, 5760, true) + "-f vob ", 1, 5},
    // One sound stamp 6 s ahead, taken back by the next packet: not six seconds of silence.
    {"StraySoundStampSixSecondsAhead", kFlashes + kBeeps + "-t 5 -c:v mpeg2video -q:v 2 -c:a mp2",
     "stray.ts", MovedSoundStamp(60, 540000, false), 1, 5},
    // Two files joined with cat: both clocks go back to the start in the middle.
    {"JoinedTransportStreams", kFlashes + kBeeps + "-t 2 -c:v mpeg2video -q:v 2 -c:a mp2",
     "joined.ts", "", 2, 2},
};

class Sync : public ::testing::TestWithParam<SyncCase> {};

TEST_P(Sync, FlashesAndBeepsAgreeWithinOneFrame) {
  const SyncCase& c = GetParam();
  TempDir dir;
  const std::string clip = dir.file(c.file);
  const bool asMade = c.damage.empty() && c.copies == 1;
  const std::string made = asMade ? clip : dir.file(std::string("made-") + c.file);
  ASSERT_TRUE(Ffmpeg(c.make + " '" + made + "'"));
  if (!c.damage.empty()) {
    ASSERT_TRUE(Ffmpeg("-i '" + made + "' " + c.damage + "'" + clip + "'"));
  }
  if (c.copies > 1) {
    std::string copies;
    for (int i = 0; i < c.copies; ++i) copies += " '" + made + "'";
    ASSERT_EQ(RunCommand("cat" + copies + " > '" + clip + "'"), 0);
  }
  for (int format : {0, 1}) {
    const std::string movie = dir.file("movie" + std::to_string(format) + ".mp4");
    FileRun result = Convert(TestSettings(dir, format), clip, movie);
    ASSERT_EQ(result.outcome, Outcome::Completed) << result.reason;
    const double frame = 1.0 / 25;
    const std::vector<double> flashes = FlashTimes(movie);
    const std::vector<double> beeps = BeepOnsets(movie);
    ASSERT_GE(flashes.size(), 4u);
    ASSERT_GE(beeps.size(), 3u);
    int matched = 0;
    double firstOffset = 0;
    for (double beep : beeps) {
      if (beep > flashes.back() + 0.5) break;  // the picture has ended; nothing to agree with
      double nearest = flashes.front();
      for (double flash : flashes) {
        if (std::abs(flash - beep) < std::abs(nearest - beep)) nearest = flash;
      }
      const double offset = beep - nearest;
      EXPECT_LE(std::abs(offset), frame + 1e-3) << "beep at " << beep << " s, format " << format;
      // Flashes and beeps fall on whole seconds, and so on whole frames: sync that is the
      // same at the end as at the start keeps one offset, whatever the clip's damage.
      // (Joined copies each continue from where their stream had got to: the second one
      // takes the first one's last frame and sound block into its offset.)
      if (matched == 0) firstOffset = offset;
      if (c.copies == 1) {
        EXPECT_NEAR(offset, firstOffset, 0.010) << "beep at " << beep << " s, format " << format;
      }
      ++matched;
    }
    EXPECT_GE(matched, 3);
    if (c.seconds > 0) {
      // Every copy's picture, and as much sound: equal within a frame and the sound
      // encoder's last frame.
      const double picture = ToDouble(Probe(movie, "stream=duration", "v:0"));
      const double sound = ToDouble(Probe(movie, "stream=duration", "a:0"));
      EXPECT_NEAR(picture, c.copies * c.seconds, frame + 1e-3) << "format " << format;
      EXPECT_NEAR(sound, picture, frame + 1024.0 / 48000) << "format " << format;
    }
  }
}

void PrintTo(const SyncCase& c, std::ostream* os) {
  *os << c.name;
}

INSTANTIATE_TEST_SUITE_P(Sources, Sync, ::testing::ValuesIn(kSyncCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Luma of one pixel in the first picture of a 368x208 movie.
int LumaAt(const std::string& movie, int x, int y) {
  const std::string raw = DecodeRaw(movie, "-map 0:v:0 -frames:v 1 -vf format=gray -f rawvideo");
  if (raw.size() < 368u * 208u) return -1;
  return static_cast<unsigned char>(raw[static_cast<size_t>(y) * 368 + x]);
}

TEST(Framing, AnamorphicPictureIsFramedByItsPictureAspect) {
  TempDir dir;
  const std::string clip = dir.file("anamorphic.mpg");
  ASSERT_TRUE(
      Ffmpeg("-f lavfi -i color=white:size=720x480:rate=25 -f lavfi -i sine -t 1 "
             "-c:v mpeg2video -aspect 16:9 -c:a mp2 '" +
             clip + "'"));
  ConversionSettings settings = TestSettings(dir, 0);
  settings.displayAspectRatio = 1;  // 16:9 screen
  settings.sourceAspectRatio = 0;   // what the user says is ignored: the stream knows better
  const std::string movie = dir.file("movie.mp4");
  ASSERT_EQ(Convert(settings, clip, movie).outcome, Outcome::Completed);
  EXPECT_GT(LumaAt(movie, 6, 104), 200) << "a 16:9 picture on a 16:9 screen has no bars";
  EXPECT_GT(LumaAt(movie, 184, 104), 200);
}

TEST(Framing, SquarePixelPictureFollowsTheSourceAspectSetting) {
  TempDir dir;
  const std::string clip = dir.file("square.avi");
  ASSERT_TRUE(
      Ffmpeg("-f lavfi -i color=white:size=640x480:rate=25 -f lavfi -i sine -t 1 "
             "-c:v mjpeg -pix_fmt yuvj420p -c:a pcm_s16le '" +
             clip + "'"));
  ConversionSettings settings = TestSettings(dir, 1);
  settings.displayAspectRatio = 1;
  settings.sourceAspectRatio = 0;  // 4:3 on 16:9: pillars of 46 pixels
  const std::string pillared = dir.file("pillared.mp4");
  ASSERT_EQ(Convert(settings, clip, pillared).outcome, Outcome::Completed);
  EXPECT_LT(LumaAt(pillared, 10, 104), 40);
  EXPECT_LT(LumaAt(pillared, 357, 104), 40);
  EXPECT_GT(LumaAt(pillared, 184, 104), 200);

  settings.sourceAspectRatio = 1;  // told it is 16:9: fills the screen
  const std::string full = dir.file("full.mp4");
  ASSERT_EQ(Convert(settings, clip, full).outcome, Outcome::Completed);
  EXPECT_GT(LumaAt(full, 10, 104), 200);
}

// Converts with a cancel raised once the given pass reaches 20 %.
FileRun ConvertAndCancel(const ConversionSettings& settings, const std::string& clip,
                         const std::string& movie, int cancelInPass) {
  std::stop_source cancel;
  return ConvertFile(
      MakeJobSpec(settings, clip, movie),
      [&](const ProgressReport& r) {
        if (r.pass == cancelInPass && r.percent >= 20) cancel.request_stop();
      },
      cancel.get_token());
}

TEST(Cancel, DuringTheMovieWritingPassKeepsAFinishedPartialMovie) {
  TempDir dir;
  const std::string clip = dir.file("clip.mkv");
  ASSERT_TRUE(
      Ffmpeg(kFlashes + kBeeps + "-t 6 -c:v libx264 -preset ultrafast -c:a aac '" + clip + "'"));
  const std::string movie = dir.file("movie.mp4");
  FileRun result = ConvertAndCancel(TestSettings(dir, 0), clip, movie, 1);
  ASSERT_EQ(result.outcome, Outcome::Canceled);
  ASSERT_TRUE(std::filesystem::exists(movie));
  EXPECT_EQ(DecodeErrors(movie), "");
  const double seconds = ToDouble(Probe(movie, "format=duration", ""));
  EXPECT_GT(seconds, 0.5);
  EXPECT_LT(seconds, 5.5);
  EXPECT_TRUE(std::filesystem::exists(dir.file("movie.THM")));
}

TEST(Cancel, DuringTheFirstOfTwoPassesLeavesNoMovieAndNoStatistics) {
  TempDir dir;
  TempDir tmp;
  EnvVar tmpdir("TMPDIR", tmp.path());
  const std::string clip = dir.file("clip.mkv");
  ASSERT_TRUE(
      Ffmpeg(kFlashes + kBeeps + "-t 6 -c:v libx264 -preset ultrafast -c:a aac '" + clip + "'"));
  for (int format : {0, 1}) {
    ConversionSettings settings = TestSettings(dir, format);
    settings.multipass = 1;
    const std::string movie = dir.file("movie.mp4");
    FileRun result = ConvertAndCancel(settings, clip, movie, 1);
    EXPECT_EQ(result.outcome, Outcome::Canceled);
    EXPECT_FALSE(std::filesystem::exists(movie));
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path())) << "statistics left behind";
  }
}

}  // namespace
}  // namespace qm::test
