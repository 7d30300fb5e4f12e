/*
 * Checks FfmpegMediaSource end to end on short clips that the ffmpeg command line makes into one
 * folder shared by the whole suite, while each test opens its own source. Helpers drain the video
 * or audio queue, checking each sample's byte size against its type and collecting start times in
 * 100-nanosecond units. Decoded pictures are compared with the command line's own raw decode of
 * the first frame, its planes reordered to YV12 where the layout needs it. The tests cover times,
 * layouts, sound formats that change, damaged and refused files, stopping a blocked streaming
 * thread and queue ceilings, and end with frame-rate table functions fed made-up time lists.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "decode/ffmpeg_media_source.h"
#include "decode/frame_rate_table.h"
#include "media_clips.h"

namespace qm {
namespace {

using namespace std::chrono_literals;

// One second in the 100-nanosecond units of every start time and duration here.
constexpr int64_t kSecondHns = 10000000;

// name is the file name in the clip folder and the key under which the clip is made only once;
// args are the ffmpeg options that precede the output path.
struct Clip {
  const char* name;
  const char* args;
};

// Small clips: enough to check counts and times, quick to make and decode.
const Clip kBasic{"basic.mkv",
                  "-f lavfi -i testsrc2=s=320x240:r=25:d=1 -f lavfi -i sine=f=440:r=48000:d=1 "
                  "-ac 2 -c:v libx264 -preset ultrafast -c:a pcm_s16le"};
// 0.4 s at 25 per second gives the 10 pictures the video-only test counts.
const Clip kVideoOnly{"video-only.mkv", "-f lavfi -i testsrc2=s=160x120:r=25:d=0.4 -c:v mpeg4"};
// Stamps are shifted by an hour, so the reader has to count from the file's start to put the first
// samples near zero.
const Clip kFarFromZero{"far.ts",
                        "-f lavfi -i testsrc2=s=160x120:r=25:d=1 -f lavfi -i sine=r=48000:d=1 "
                        "-c:v mpeg2video -c:a mp2 -output_ts_offset 3600"};
// 720 × 32 / (480 × 27) = 23040 / 12960 = 16 / 9, the picture aspect the anamorphic test expects.
const Clip kAnamorphic{"anamorphic.mpg",
                       "-f lavfi -i testsrc2=s=720x480:r=30000/1001:d=0.2 -vf setsar=32/27 "
                       "-c:v mpeg2video"};
// Half a second at 48 kHz: about 24000 frames of six channels.
const Clip kSixChannels{"six.m4a",
                        "-f lavfi -i sine=r=48000:d=0.5 -af aformat=channel_layouts=5.1 -c:a aac"};
// The only picture is a still marked as attached, which must not count as a video stream.
const Clip kCoverArt{"cover.mp3",
                     "-f lavfi -i sine=d=0.5 -f lavfi -i color=s=64x64:d=0.04 -map 0 -map 1 "
                     "-c:a libmp3lame -c:v mjpeg -disposition:v attached_pic -id3v2_version 3"};
// 321 × 241 cannot be halved evenly for 4:2:0; this is the case that comes out as RGB32.
const Clip kOddSize{"odd.mkv",
                    "-f lavfi -i testsrc2=s=320x240:r=25:d=0.2 -vf scale=321:241 "
                    "-pix_fmt yuv420p -c:v ffv1"};
const Clip kPacked{"packed.avi",
                   "-f lavfi -i testsrc2=s=160x120:r=25:d=0.2 -c:v rawvideo -pix_fmt yuyv422"};
const Clip kFullChroma{"full-chroma.mkv",
                       "-f lavfi -i testsrc2=s=160x120:r=25:d=0.2 -pix_fmt yuv444p -c:v ffv1"};
const Clip kFullRange{"full-range.avi",
                      "-f lavfi -i testsrc2=s=160x120:r=25:d=0.2 -c:v mjpeg -pix_fmt yuvj420p"};
// 16400 pixels wide, beyond the 16384 that the refusal message is expected to name.
const Clip kHuge{"huge.nut", "-f lavfi -i color=s=16400x16:d=0.04 -c:v rawvideo -pix_fmt yuv420p"};
// Two seconds at 24 frames per second, then two at 30, as a phone records in changing light.
#define QM_VARIABLE_RATE                                                                 \
  "-f lavfi -i testsrc2=s=160x120:r=24:d=2 -f lavfi -i testsrc2=s=160x120:r=30:d=2 "     \
  "-filter_complex [0:v][1:v]concat=n=2:v=1:a=0[v] -map [v] -fps_mode vfr -c:v libx264 " \
  "-preset ultrafast"
const Clip kVariableMp4{"variable.mp4", QM_VARIABLE_RATE};
const Clip kVariableMkv{"variable.mkv", QM_VARIABLE_RATE};
#undef QM_VARIABLE_RATE
// Three seconds at a steady 30000/1001, whose peak rate must read as 0.
const Clip kSteadyTs{"steady.ts",
                     "-f lavfi -i testsrc2=s=160x120:r=30000/1001:d=3 -c:v mpeg2video"};
// A DVD-like program stream of small pictures: several share a packet and its one stamp.
const Clip kSteadyVob{"steady.vob",
                      "-f lavfi -i \"color=c=black:s=320x240:r=25:d=5,geq=lum='if(lt(mod(T\\,1)\\,"
                      "0.04)\\,235\\,16)':cb=128:cr=128\" -f lavfi -i sine=r=48000:d=5 "
                      "-c:v mpeg2video -q:v 3 -c:a ac3 -f vob"};

// The folder of clips is static and outlives each test; the source is a member, so each test
// starts with a fresh one.
class MediaSourceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { clips_ = std::make_unique<test::ClipFolder>(); }
  static void TearDownTestSuite() { clips_.reset(); }

  // A failed make is recorded here, but the empty path is still returned, so the caller's open
  // then fails with its own message.
  static std::string make(const Clip& clip) {
    std::string path = clips_->make(clip.name, clip.args);
    EXPECT_FALSE(path.empty()) << "ffmpeg could not make " << clip.name;
    return path;
  }
  static std::string pathOf(const std::string& name) { return clips_->path(name); }

  void open(const Clip& clip) {
    const std::string path = make(clip);
    ASSERT_TRUE(source.open(path.c_str())) << source.lastError();
  }

  // Bytes of one picture of the current type; the height is taken as its absolute value because
  // top-down RGB32 is reported with a negative height, as the odd-size case shows with -241.
  int frameBytes() const {
    const VideoMediaType& type = source.videoType();
    return static_cast<int>(
        FrameSizeOf(PixelFormatOf(type.layout), type.width, std::abs(type.height)));
  }

  // The start of the next sample of one stream, which is dropped; -1 when it has ended.
  int64_t skip(bool audio) {
    SamplePtr sample;
    const SampleRead read = audio ? source.readAudio(sample) : source.readVideo(sample);
    // Any result other than a sample yields -1, not only the end.
    return read == SampleRead::Sample ? sample->startTimeHns() : -1;
  }

  // Reads video to its end; returns the start times, keeping the first and last frames.
  std::vector<int64_t> readAllVideo(std::vector<uint8_t>* firstFrame = nullptr,
                                    std::vector<uint8_t>* lastFrame = nullptr) {
    std::vector<int64_t> times;
    SamplePtr sample;
    while (source.readVideo(sample) == SampleRead::Sample) {
      // Each sample must hold exactly one whole picture of the reported type.
      EXPECT_EQ(sample->length(), frameBytes());
      std::vector<uint8_t> frame(sample->data(), sample->data() + sample->length());
      // times is still empty only for the first picture, which is checked before its time is
      // pushed; the last frame is overwritten on every pass.
      if (times.empty() && firstFrame != nullptr) *firstFrame = frame;
      if (lastFrame != nullptr) *lastFrame = std::move(frame);
      times.push_back(sample->startTimeHns());
    }
    return times;
  }

  // frames totals all blocks; formats gains an entry only when a block's format differs from the
  // one before it, so a stream of one format gives one entry.
  struct AudioRead {
    int64_t frames = 0;
    std::vector<int64_t> times;
    std::vector<int64_t> sizes;  // frames per block
    std::vector<AudioFormat> formats;
  };
  AudioRead readAllAudio() {
    AudioRead read;
    SamplePtr sample;
    while (source.readAudio(sample) == SampleRead::Sample) {
      EXPECT_GT(sample->audioFrames(), 0);
      // Whether interleaved or planar, a block's length is its frames times the bytes of one
      // frame.
      EXPECT_EQ(sample->length(), sample->audioFrames() * sample->audioFormat().frameBytes());
      read.frames += sample->audioFrames();
      read.times.push_back(sample->startTimeHns());
      read.sizes.push_back(sample->audioFrames());
      if (read.formats.empty() || !(read.formats.back() == sample->audioFormat())) {
        read.formats.push_back(sample->audioFormat());
      }
    }
    return read;
  }

  static std::unique_ptr<test::ClipFolder> clips_;
  FfmpegMediaSource source;
};

std::unique_ptr<test::ClipFolder> MediaSourceTest::clips_;

// The first frame of a clip as the ffmpeg command line decodes it, in `pixelFormat`.
std::vector<uint8_t> ReferenceFrame(const std::string& clip, const char* pixelFormat,
                                    const std::string& out) {
  // Decodes only the first video frame to a raw file in the given pixel format and returns that
  // file's bytes; both paths are single-quoted.
  EXPECT_TRUE(test::Ffmpeg("-i '" + clip + "' -frames:v 1 -f rawvideo -pix_fmt " + pixelFormat +
                           " '" + out + "'"));
  return test::ReadBytes(out);
}

// Reference planes Y, U, V reordered into the YV12 order Y, V, U.
std::vector<uint8_t> AsYv12(const std::vector<uint8_t>& yuv, size_t width, size_t height) {
  // For 320 × 240, luma is 76800 bytes and each chroma plane 19200, so V is taken from 96000 to
  // the end and U from 76800 to 96000; the quarter-size chroma holds only for even sizes.
  const size_t luma = width * height;
  const size_t chroma = luma / 4;
  std::vector<uint8_t> yv12(yuv.begin(), yuv.begin() + static_cast<long>(luma));
  yv12.insert(yv12.end(), yuv.begin() + static_cast<long>(luma + chroma), yuv.end());
  yv12.insert(yv12.end(), yuv.begin() + static_cast<long>(luma),
              yuv.begin() + static_cast<long>(luma + chroma));
  return yv12;
}

double MeanAbsDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // Sizes that differ, or empty input, yield 1e9, far above any limit a test sets, so that
  // comparison fails.
  if (a.size() != b.size() || a.empty()) return 1e9;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int{a[i]} - int{b[i]});
  return sum / static_cast<double>(a.size());
}

TEST_F(MediaSourceTest, PlanarPicturesAndPcmComeWithTheirTimes) {
  open(kBasic);
  EXPECT_TRUE(source.hasVideo());
  EXPECT_TRUE(source.hasAudio());
  EXPECT_NEAR(static_cast<double>(source.durationHns()), kSecondHns, kSecondHns / 20);

  const VideoMediaType& video = source.videoType();
  EXPECT_EQ(video.layout, SourceLayout::YV12);
  EXPECT_FALSE(video.hasPictureAspect);  // square pixels
  EXPECT_EQ(video.width, 320);
  EXPECT_EQ(video.height, 240);
  // 400000 units is one picture at 25 per second.
  EXPECT_EQ(video.avgTimePerFrameHns, 400000);

  // The decoder's own format: 16-bit interleaved, as the file stores it.
  const AudioFormat& audio = source.audioFormat();
  EXPECT_EQ(audio.sampleFormat, SampleFormat::S16);
  EXPECT_FALSE(audio.planar);
  EXPECT_EQ(audio.channels, 2);
  EXPECT_EQ(audio.sampleRateHz, 48000);
  EXPECT_EQ(audio.frameBytes(), 4);

  // All video first: the audio queue has to grow meanwhile, or the reader would starve.
  std::vector<uint8_t> first;
  const std::vector<int64_t> times = readAllVideo(&first);
  ASSERT_EQ(times.size(), 25u);
  // The times are exact multiples of 40 ms from 0.
  for (size_t i = 0; i < times.size(); ++i) EXPECT_EQ(times[i], int64_t(i) * 400000) << i;
  const std::vector<uint8_t> reference =
      AsYv12(ReferenceFrame(pathOf(kBasic.name), "yuv420p", pathOf("basic.yuv")), 320, 240);
  EXPECT_TRUE(first == reference) << "planes differ from the decoder's picture";

  const AudioRead read = readAllAudio();
  // One second at 48 kHz, every frame accounted for.
  EXPECT_EQ(read.frames, 48000);
  ASSERT_FALSE(read.times.empty());
  EXPECT_EQ(read.times.front(), 0);
  int64_t frames = 0;
  for (size_t i = 0; i < read.times.size(); ++i) {
    // Each block starts where the sound before it ended.
    EXPECT_NEAR(static_cast<double>(read.times[i]), frames * kSecondHns / 48000.0, 10000) << i;
    frames += read.sizes[i];
  }
  // readAllVideo already drained the video, so reading again finds its end.
  EXPECT_EQ(skip(false), -1);
}

// A stream that changes its layout mid-way (a broadcast switching between stereo and 5.1)
// keeps its sound: each block names its own format.
TEST_F(MediaSourceTest, EachSoundBlockCarriesItsOwnFormat) {
  // Both clips have no mux delay or preload, and the 5.1 one is offset by half a second, so their
  // bytes appended one after the other continue in time.
  const std::string stereo = clips_->make(
      "stereo.ts", "-f lavfi -i sine=r=48000:d=0.5 -ac 2 -c:a ac3 -muxdelay 0 -muxpreload 0");
  const std::string surround = clips_->make(
      "surround.ts",
      "-f lavfi -i sine=r=48000:d=0.5 -af aformat=channel_layouts=5.1 -c:a ac3 -output_ts_offset "
      "0.5 -muxdelay 0 -muxpreload 0");
  ASSERT_FALSE(stereo.empty() || surround.empty());
  std::vector<uint8_t> joined = test::ReadBytes(stereo);
  const std::vector<uint8_t> tail = test::ReadBytes(surround);
  joined.insert(joined.end(), tail.begin(), tail.end());
  const std::string path = pathOf("switching.ts");
  test::WriteBytes(path, joined);

  ASSERT_TRUE(source.open(path.c_str())) << source.lastError();
  // The format reported at open is the first one met: stereo.
  EXPECT_EQ(source.audioFormat().channels, 2);
  const AudioRead read = readAllAudio();
  ASSERT_EQ(read.formats.size(), 2u);
  for (const AudioFormat& format : read.formats) {
    // Both parts decode AC-3 to planar float, whatever the channel count.
    EXPECT_EQ(format.sampleFormat, SampleFormat::Float);
    EXPECT_TRUE(format.planar);
    EXPECT_EQ(format.sampleRateHz, 48000);
  }
  EXPECT_EQ(read.formats[0].channels, 2);
  EXPECT_EQ(read.formats[1].channels, 6);
  // Two halves of 0.5 s make about 48000 frames.
  EXPECT_NEAR(static_cast<double>(read.frames), 48000, 3072);
}

TEST_F(MediaSourceTest, RebuildStartsAgainAtTheBeginning) {
  open(kBasic);
  const int64_t duration = source.durationHns();
  // Five pictures are taken and dropped before any sound; the sound is still at 0 and then moves
  // on, and after the rebuild both must start from 0 again.
  for (int i = 0; i < 5; ++i) ASSERT_GE(skip(false), 0);
  EXPECT_EQ(skip(true), 0);
  EXPECT_GT(skip(true), 0);

  source.close();
  EXPECT_FALSE(source.hasVideo());
  // A null path opens the file last opened again, as the same duration and width show.
  ASSERT_TRUE(source.open(nullptr)) << source.lastError();
  EXPECT_EQ(source.durationHns(), duration);
  EXPECT_EQ(source.videoType().width, 320);
  EXPECT_EQ(skip(false), 0);
  EXPECT_EQ(skip(true), 0);
}

TEST_F(MediaSourceTest, TransportStreamTimesCountFromTheFileStart) {
  open(kFarFromZero);
  const int64_t videoStart = skip(false);
  const int64_t audioStart = skip(true);
  // The file start is kept in microseconds, so the first sample may sit a tick before 0.
  EXPECT_GE(videoStart, -10);
  // Within the first 200 ms despite the hour's offset.
  EXPECT_LT(videoStart, kSecondHns / 5);
  EXPECT_GE(audioStart, -10);
  EXPECT_LT(audioStart, kSecondHns / 5);
  // Both streams keep their distance in the file (10.022 ms here).
  EXPECT_NEAR(static_cast<double>(videoStart - audioStart), 100220, 1000);
  EXPECT_NEAR(static_cast<double>(source.durationHns()), kSecondHns, kSecondHns / 10);
}

TEST_F(MediaSourceTest, AnamorphicPictureReportsItsPictureAspect) {
  open(kAnamorphic);
  const VideoMediaType& video = source.videoType();
  EXPECT_EQ(video.width, 720);
  EXPECT_EQ(video.height, 480);
  EXPECT_TRUE(video.hasPictureAspect);
  EXPECT_EQ(video.pictAspectX, 16u);
  EXPECT_EQ(video.pictAspectY, 9u);
  EXPECT_FALSE(source.hasAudio());

  // The stated duration and the detected rate agree on 30000/1001.
  EXPECT_EQ(video.avgTimePerFrameHns, 333667);
  EXPECT_EQ(source.detectFrameRate(), (Rational{30000, 1001}));
}

TEST_F(MediaSourceTest, SixChannelsComeWithTheirSpeakers) {
  open(kSixChannels);
  EXPECT_FALSE(source.hasVideo());
  ASSERT_TRUE(source.hasAudio());
  // AAC decodes to planar float, and so it comes.
  const AudioFormat& audio = source.audioFormat();
  EXPECT_EQ(audio.sampleFormat, SampleFormat::Float);
  EXPECT_TRUE(audio.planar);
  EXPECT_EQ(audio.channels, 6);
  EXPECT_EQ(audio.sampleRateHz, 48000);
  // Either 5.1 speaker mask is accepted: front three, low frequency and the back pair (0x3F), or
  // the same with the side pair (0x60F).
  EXPECT_TRUE(audio.channelMask == 0x3F || audio.channelMask == 0x60F)
      << std::hex << audio.channelMask;

  // There is no video stream, so video ends at once.
  EXPECT_EQ(skip(false), -1);
  const AudioRead read = readAllAudio();
  EXPECT_NEAR(static_cast<double>(read.frames), 24000, 1024);
}

struct LayoutCase {
  // exact asks for byte equality with the reference; otherwise a mean absolute difference under 3
  // per byte is enough.
  const Clip* clip;
  SourceLayout layout;
  int32_t width;
  int32_t height;
  const char* referenceFormat;
  bool exact;
};

TEST_F(MediaSourceTest, PicturesArriveInTheSourceLayout) {
  const LayoutCase cases[] = {
      // Packed 4:2:2 is copied as it is.
      {&kPacked, SourceLayout::YUY2, 160, 120, "yuyv422", true},
      // Other layouts are converted to YV12 at the stream's size.
      {&kFullChroma, SourceLayout::YV12, 160, 120, "yuv420p", false},
      // Full-range 4:2:0 (JPEG pictures) is brought to the video range of YV12.
      {&kFullRange, SourceLayout::YV12, 160, 120, "yuv420p", false},
      // Odd sizes travel as top-down RGB32, which the frame converter pads.
      {&kOddSize, SourceLayout::RGB32, 321, -241, "bgr0", false},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.clip->name);
    open(*c.clip);
    EXPECT_EQ(source.videoType().layout, c.layout);
    EXPECT_EQ(source.videoType().width, c.width);
    EXPECT_EQ(source.videoType().height, c.height);
    std::vector<uint8_t> first;
    // 0.2 s at 25 per second is 5 pictures.
    EXPECT_EQ(readAllVideo(&first).size(), 5u);
    std::vector<uint8_t> reference = ReferenceFrame(pathOf(c.clip->name), c.referenceFormat,
                                                    pathOf(std::string(c.clip->name) + ".raw"));
    // The reference is planar Y, U, V; only the YV12 cases need its chroma planes swapped.
    if (c.layout == SourceLayout::YV12) reference = AsYv12(reference, 160, 120);
    if (c.exact) {
      EXPECT_TRUE(first == reference);
    } else {
      EXPECT_LT(MeanAbsDifference(first, reference), 3.0);
    }
    source.close();
  }
}

TEST_F(MediaSourceTest, PictureThatChangesSizeIsScaledToTheStreamSize) {
  // Two transport streams of different sizes, 160 × 120 and then a white 96 × 64, are joined byte
  // for byte into one file.
  const std::string first =
      clips_->make("part1.ts", "-f lavfi -i testsrc2=s=160x120:r=25:d=0.2 -c:v mpeg2video");
  const std::string second =
      clips_->make("part2.ts", "-f lavfi -i color=c=white:s=96x64:r=25:d=0.2 -c:v mpeg2video");
  ASSERT_FALSE(first.empty() || second.empty());
  std::vector<uint8_t> joined = test::ReadBytes(first);
  const std::vector<uint8_t> tail = test::ReadBytes(second);
  joined.insert(joined.end(), tail.begin(), tail.end());
  const std::string path = pathOf("joined.ts");
  test::WriteBytes(path, joined);

  ASSERT_TRUE(source.open(path.c_str())) << source.lastError();
  EXPECT_EQ(source.videoType().width, 160);
  std::vector<uint8_t> last;
  // There are ten pictures in all; at least 8 must come through the join.
  EXPECT_GE(readAllVideo(nullptr, &last).size(), 8u);
  // The last picture is the white one, filling the whole 160x120 luma plane.
  ASSERT_EQ(last.size(), 160u * 120 * 3 / 2);
  int lumaSum = 0;
  for (size_t i = 0; i < 160 * 120; ++i) lumaSum += last[i];
  // White in the video range has luma 235, so the mean over the whole plane shows the small
  // picture was scaled to fill it.
  EXPECT_NEAR(lumaSum / (160.0 * 120), 235, 4);
}

TEST_F(MediaSourceTest, CoverArtIsNotAPictureStream) {
  open(kCoverArt);
  EXPECT_FALSE(source.hasVideo());
  EXPECT_TRUE(source.hasAudio());
}

TEST_F(MediaSourceTest, VideoOnlyFileReadsWithoutAudio) {
  open(kVideoOnly);
  EXPECT_TRUE(source.hasVideo());
  EXPECT_FALSE(source.hasAudio());
  EXPECT_EQ(skip(true), -1);
  EXPECT_EQ(readAllVideo().size(), 10u);
}

TEST_F(MediaSourceTest, FilesThatAreNotMediaAreRefused) {
  const std::string empty = pathOf("empty.avi");
  test::WriteBytes(empty, {});
  const std::string text = pathOf("notes.avi");
  const std::string words = "These are notes, not a movie.\n";
  test::WriteBytes(text, std::vector<uint8_t>(words.begin(), words.end()));
  const std::string huge = make(kHuge);

  // An empty file, plain text, a file that does not exist and an over-wide picture: each open must
  // fail with a message, show no streams and give no samples, and close runs between cases.
  for (const std::string& path : {empty, text, pathOf("missing.avi"), huge}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(source.open(path.c_str()));
    EXPECT_STRNE(source.lastError(), "");
    EXPECT_FALSE(source.hasVideo());
    EXPECT_FALSE(source.hasAudio());
    EXPECT_EQ(skip(false), -1);
    source.close();
  }
  source.open(huge.c_str());
  EXPECT_NE(std::string(source.lastError()).find("16384"), std::string::npos) << source.lastError();
}

TEST_F(MediaSourceTest, DamagedFilesDecodeWhatTheyCanAndEnd) {
  const std::vector<uint8_t> whole = test::ReadBytes(make(kFarFromZero));
  ASSERT_GT(whole.size(), 10000u);
  // The first 60% of the file is kept.
  std::vector<uint8_t> truncated(whole.begin(), whole.begin() + long(whole.size() * 6 / 10));
  std::vector<uint8_t> scrambled = whole;
  // A fixed seed makes the scrambled tenth, from 40% to 50% of the file, the same on every run.
  uint32_t noise = 12345;
  for (size_t i = whole.size() * 4 / 10; i < whole.size() * 5 / 10; ++i) {
    noise = noise * 1103515245 + 12345;
    scrambled[i] = static_cast<uint8_t>(noise >> 16);
  }
  const std::pair<const char*, std::vector<uint8_t>*> damaged[] = {{"truncated.ts", &truncated},
                                                                   {"scrambled.ts", &scrambled}};
  for (const auto& [name, bytes] : damaged) {
    SCOPED_TRACE(name);
    const std::string path = pathOf(name);
    test::WriteBytes(path, *bytes);
    ASSERT_TRUE(source.open(path.c_str())) << source.lastError();
    const size_t frames = readAllVideo().size();
    // The whole clip has 25 pictures at 25 per second over 1 s; the damaged ones must give some,
    // but not all.
    EXPECT_GT(frames, 5u);
    EXPECT_LT(frames, 25u);
    EXPECT_GT(readAllAudio().frames, 0);
    source.close();
  }
}

TEST_F(MediaSourceTest, StopAndCloseReleaseABlockedStreamingThread) {
  open(kBasic);
  // Nobody reads: the streaming thread soon waits on a full queue.
  std::this_thread::sleep_for(200ms);
  // stop comes while the thread is blocked on the full queue, and what is already queued must
  // still be handed out.
  source.stop();
  // What was queued is still handed out, then both streams end.
  int videoLeft = 0;
  while (skip(false) >= 0) ++videoLeft;
  // No more than the steady queue size plus one picture is left.
  EXPECT_LE(videoLeft, CaptureQueue::kSteadySamples + 1);
  while (skip(true) >= 0) {
  }
  // Then close alone, with no stop first, must also release a blocked thread and drop the streams.
  source.close();

  open(kBasic);
  std::this_thread::sleep_for(200ms);
  source.close();
  EXPECT_FALSE(source.hasVideo());

  // And a source destroyed while open stops its thread too.
  auto another = MakeFfmpegMediaSource();
  const std::string path = make(kBasic);
  // another goes out of scope at the end of the test with its thread still reading, so its
  // destruction has to stop that thread.
  ASSERT_TRUE(another->open(path.c_str()));
  std::this_thread::sleep_for(50ms);
}

TEST_F(MediaSourceTest, EndedAudioLetsTheVideoFlow) {
  open(kBasic);
  // With audio marked as ended before any read, all 25 pictures come without the sound being read,
  // and the sound still queued stays within the steady size plus one.
  source.setAudioEndOfStream();
  EXPECT_EQ(readAllVideo().size(), 25u);
  int queued = 0;
  while (skip(true) >= 0) ++queued;
  EXPECT_LE(queued, CaptureQueue::kSteadySamples + 1);
}

TEST_F(MediaSourceTest, SoundThatEndsEarlyIsDeferredOnceThePictureReachesItsCeiling) {
  // 30 s of small pictures and 1 s of sound: the picture queue fills to its ceiling
  // (500 samples, 20 s) long before the file ends.
  const Clip clip{"sound-ends-early.mkv",
                  "-f lavfi -i testsrc2=s=64x48:r=25:d=30 -f lavfi -i sine=r=8000:d=1 "
                  "-c:v libx264 -preset ultrafast -c:a pcm_s16le"};
  // Draining the sound must end in Deferred, not Ended, while pictures remain unread.
  open(clip);
  SamplePtr sound;
  SampleRead result = SampleRead::Sample;
  while ((result = source.tryReadAudio(sound)) == SampleRead::Sample) {
  }
  EXPECT_EQ(result, SampleRead::Deferred);
  // The pictures all come, and then the sound says it has ended.
  EXPECT_EQ(readAllVideo().size(), 750u);
  EXPECT_EQ(source.tryReadAudio(sound), SampleRead::Ended);
}

TEST_F(MediaSourceTest, MeasuredFrameRateRewindsToTheStart) {
  open(kBasic);
  int32_t rate = 0;
  int32_t scale = 0;
  // 25 per second comes back as 25000 over 1000, and reading afterwards starts again at 0 for both
  // streams.
  source.measureFrameRate(rate, scale);
  EXPECT_EQ(rate, 25000);
  EXPECT_EQ(scale, 1000);
  ASSERT_TRUE(source.hasVideo());
  EXPECT_EQ(skip(false), 0);
  EXPECT_EQ(skip(true), 0);
}

TEST_F(MediaSourceTest, VariableRateIsFoundFromTheIndexOrTheFirstSeconds) {
  // MP4 lists every frame in its index; Matroska's cues and a transport stream do not.
  const std::pair<Clip, double> cases[] = {
      {kVariableMp4, 30}, {kVariableMkv, 30}, {kSteadyTs, 0}, {kSteadyVob, 0}, {kBasic, 0}};
  // The expected peak is 30 for the two clips that switch from 24 to 30 per second, and 0 for the
  // steady ones.
  for (const auto& [clip, peakFps] : cases) {
    open(clip);
    EXPECT_NEAR(source.variableRatePeakFps(), peakFps, 0.2) << clip.name;
    // Reading starts at the beginning all the same (the first picture of a program stream
    // comes a few milliseconds after its sound).
    EXPECT_LE(std::abs(skip(false)), 100'000) << clip.name;
    source.close();
  }
}

TEST(FrameRateTableTest, StatedDurationsSnapToKnownRates) {
  struct Case {
    int64_t avgTimePerFrameHns;
    int32_t rate;
    int32_t scale;
  };
  // 417083 and 333667 units snap to the rates over 1001, 416667 and 333333 to the whole ones, and
  // 666667 gives 15 frames per second in thousandths.
  const Case cases[] =
      {
          {417083, 24000, 1001}, {416667, 24000, 1000}, {400000, 25000, 1000},
          {333667, 30000, 1001}, {333333, 30000, 1000}, {666667, 15000, 1000},
          {500000, 20000, 1000},  // no match: exact rate in thousandths
          {50, 0, 1000},          // shorter than one 90-kHz tick
      };
  for (const Case& c : cases) {
    int32_t rate = -1;
    int32_t scale = -1;
    FrameRateOfDuration(c.avgTimePerFrameHns, rate, scale);
    EXPECT_EQ(rate, c.rate) << c.avgTimePerFrameHns;
    EXPECT_EQ(scale, c.scale) << c.avgTimePerFrameHns;
  }
  int32_t rate = -1;
  int32_t scale = -1;
  // A span of zero over zero frames gives rate 0; 29 steps of 333667 units give 30000/1001.
  FrameRateOfSpan(0, 0, rate, scale);
  EXPECT_EQ(rate, 0);
  FrameRateOfSpan(29 * 333667, 29, rate, scale);
  EXPECT_EQ(rate, 30000);
  EXPECT_EQ(scale, 1001);
}

// Frame start times: `count` frames `periodHns` apart from `firstHns`, rounded to whole
// milliseconds when the container stores them so.
std::vector<int64_t> Stretch(int count, int64_t firstHns, double periodHns, bool milliseconds) {
  std::vector<int64_t> times;
  for (int i = 0; i < count; ++i) {
    int64_t t = firstHns + static_cast<int64_t>(i * periodHns);
    // Adding 5000 before the integer division rounds to the nearest millisecond: 333666 becomes
    // 330000 and 666666 becomes 670000.
    if (milliseconds) t = (t + 5000) / 10000 * 10000;
    times.push_back(t);
  }
  return times;
}

std::vector<int64_t> Joined(std::vector<int64_t> a, const std::vector<int64_t>& b) {
  // a is taken by value, so the caller's list is left alone and the copy is returned with b
  // appended.
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(FrameRateTableTest, VariableRatesAreToldFromRoundingDropsAndJitter) {
  // 10^7 × 1001 / 30000 = 333666.67 units per picture.
  const double kNtsc = 1001e7 / 30000;
  std::vector<int64_t> jitter = Stretch(300, 0, kNtsc, false);
  // Every third time is pushed 1.5 ms late and the others 0.8 ms early, a jitter with no change of
  // rate.
  for (size_t i = 0; i < jitter.size(); ++i) jitter[i] += (i % 3 == 0 ? 15'000 : -8'000);
  std::vector<int64_t> dropped = Stretch(250, 0, 400'000, false);
  // Removing pictures 100 to 102 leaves one gap of four periods, 160 ms.
  dropped.erase(dropped.begin() + 100, dropped.begin() + 103);
  std::vector<int64_t> paused = Stretch(300, 0, 400'000, true);
  paused.erase(paused.begin() + 90, paused.begin() + 215);  // five seconds cut out
  struct Case {
    const char* name;
    std::vector<int64_t> times;
    bool variable;
    double peakFps;  // 0: not checked
  };
  // In the phone case, 120 pictures at 24 per second end at 5 s, where the part at 30 per second
  // starts at 50000000 units.
  const Case cases[] = {
      {"phone_24_then_30",
       Joined(Stretch(120, 0, 1e7 / 24, false), Stretch(150, 50'000'000, 1e7 / 30, false)), true,
       30},
      {"30_then_24_in_milliseconds",
       Joined(Stretch(150, 0, 1e7 / 30, true), Stretch(120, 50'000'000, 1e7 / 24, true)), true, 30},
      {"29_97_in_milliseconds", Stretch(300, 0, kNtsc, true), false, 29.97},
      {"60_in_milliseconds", Stretch(600, 0, 1e7 / 60, true), false, 60},
      {"25_with_three_frames_dropped", dropped, false, 25},
      // Its average of 14.6 would lose two frames in five.
      {"25_with_a_five_second_pause", paused, true, 25},
      {"29_97_with_a_clock_that_jitters", jitter, false, 0},
      {"one_second_is_too_short", Stretch(25, 0, 400'000, false), false, 0},
  };
  for (const Case& c : cases) {
    const FrameTiming timing = FrameTimingOf(c.times);
    EXPECT_EQ(timing.variable, c.variable) << c.name;
    if (c.peakFps > 0) {
      EXPECT_NEAR(timing.peakFramesPerSecond, c.peakFps, 0.15) << c.name;
    }
  }
}

}  // namespace
}  // namespace qm
