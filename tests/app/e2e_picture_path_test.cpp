// The picture path costs no quality of its own: a still and a slow pan, converted at the
// output size and from a larger picture, score within 0.3 dB PSNR-Y of a reference pipeline
// that scales with libswscale's Lanczos and feeds the same H.264 encoder at the same
// settings. Frames the movie dropped or doubled, a shifted picture, a wrong colour range or
// matrix, or a blurred reduction would each cost more than that.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/x264_video_encoder.h"
#include "conversion_fixture.h"

namespace qm::test {
namespace {

constexpr int kWidth = 368;
constexpr int kHeight = 208;
constexpr int kFps = 25;
constexpr int kFrames = 75;
constexpr int kBitrateKbps = 500;

struct PathCase {
  const char* name;
  const char* sourceSize;  // of the crop taken from the photograph
  const char* motion;      // crop position over time
};

const PathCase kCases[] = {
    {"still_same_size", "368:208", "x=300:y=200"},
    {"pan_same_size", "368:208", "x='300+t*8':y='200+t*3'"},
    {"still_reduced", "1280:720", "x=100:y=100"},
    {"pan_reduced", "1280:720", "x='100+t*24':y='100+t*8'"},
};

// PSNR-Y of `movie` against the raw 4:2:0 `reference`, frame by frame; -1 on failure.
double PsnrY(const std::string& movie, const std::string& reference, const char* movieFormat) {
  std::string out;
  RunCommand(std::string("ffmpeg -nostdin -v info ") + movieFormat + " -i '" + movie +
                 "' -f rawvideo -pix_fmt yuv420p -s " + std::to_string(kWidth) + "x" +
                 std::to_string(kHeight) + " -r 25 -i '" + reference +
                 "' -lavfi '[0:v]format=yuv420p[a];[a][1:v]psnr' -f null -",
             &out);
  const size_t at = out.find("PSNR y:");
  return at == std::string::npos ? -1 : ToDouble(out.substr(at + 7, 8));
}

// The reference pipeline's stream: the reference pictures through the H.264 encoder at the
// settings the converter uses, as a raw Annex B file.
bool EncodeReference(const std::string& reference, const std::string& stream) {
  const std::vector<uint8_t> pictures = ReadBytes(reference);
  const size_t frameBytes = static_cast<size_t>(kWidth) * kHeight * 3 / 2;
  if (pictures.size() != frameBytes * kFrames) return false;
  VideoEncoderParams params;
  params.width = kWidth;
  params.height = kHeight;
  params.frameRate = {kFps, 1};
  params.bitrateKbps = kBitrateKbps;
  std::string error;
  const auto encoder = X264VideoEncoder::open(params, error);
  if (!encoder) return false;
  std::vector<uint8_t> annexB(encoder->decoderConfig().begin(), encoder->decoderConfig().end());
  auto append = [&](const EncodedFrame& frame) {
    for (size_t at = 0; at + 4 <= frame.bytes.size();) {
      const size_t length = size_t{frame.bytes[at]} << 24 | size_t{frame.bytes[at + 1]} << 16 |
                            size_t{frame.bytes[at + 2]} << 8 | frame.bytes[at + 3];
      annexB.insert(annexB.end(), {0, 0, 0, 1});
      annexB.insert(annexB.end(), frame.bytes.begin() + at + 4,
                    frame.bytes.begin() + at + 4 + length);
      at += 4 + length;
    }
  };
  std::vector<uint8_t> picture(frameBytes);
  const size_t luma = static_cast<size_t>(kWidth) * kHeight;
  for (int i = 0; i < kFrames; ++i) {
    // I420 to the encoder's YV12: the chroma planes change places.
    const uint8_t* in = pictures.data() + i * frameBytes;
    std::copy_n(in, luma, picture.begin());
    std::copy_n(in + luma + luma / 4, luma / 4, picture.begin() + luma);
    std::copy_n(in + luma, luma / 4, picture.begin() + luma + luma / 4);
    EncodedFrame frame;
    if (!encoder->encode(picture, frame)) return false;
    append(frame);
  }
  for (EncodedFrame frame; encoder->drain(frame);) append(frame);
  WriteBytes(stream, annexB);
  return true;
}

class PicturePath : public ::testing::TestWithParam<PathCase> {};

TEST_P(PicturePath, ScoresAsTheReferencePipeline) {
  const PathCase& c = GetParam();
  TempDir dir;
  // A photograph-like still, larger than any crop, then the clip: exact 25 fps timestamps,
  // lossless pictures.
  const std::string photo = dir.file("photo.png");
  ASSERT_TRUE(
      Ffmpeg("-f lavfi -i 'mandelbrot=s=1600x1000:start_scale=0.02:end_scale=0.02:maxiter=500,"
             "gblur=sigma=0.8' -frames:v 1 '" +
             photo + "'"));
  const std::string clip = dir.file("clip.mkv");
  ASSERT_TRUE(Ffmpeg(
      "-loop 1 -framerate 25 -i '" + photo + "' -f lavfi -i sine=sample_rate=48000 -frames:v " +
      std::to_string(kFrames) + " -t 3 -vf \"crop=" + c.sourceSize + ":" + c.motion +
      ",format=yuv420p\" -c:v libx264 -qp 0 -preset ultrafast -c:a pcm_s16le '" + clip + "'"));
  const std::string reference = dir.file("reference.yuv");
  ASSERT_TRUE(Ffmpeg(
      "-i '" + clip + "' -vf scale=" + std::to_string(kWidth) + ":" + std::to_string(kHeight) +
      ":flags=lanczos+accurate_rnd -pix_fmt yuv420p -f rawvideo '" + reference + "'"));

  ConversionSettings settings = TestSettings(dir, 0);
  settings.width = kWidth;
  settings.height = kHeight;
  settings.videoBitrate = kBitrateKbps;
  settings.subtitles = "off";
  const std::string movie = dir.file("movie.mp4");
  const FileRun result = Convert(settings, clip, movie);
  ASSERT_EQ(result.outcome, Outcome::Completed) << result.reason;
  EXPECT_EQ(Probe(movie, "stream=nb_frames", "v:0"), std::to_string(kFrames));

  const std::string stream = dir.file("reference.h264");
  ASSERT_TRUE(EncodeReference(reference, stream));
  const double ours = PsnrY(movie, reference, "");
  const double theirs = PsnrY(stream, reference, "-f h264 -framerate 25");
  ASSERT_GT(theirs, 20) << "the reference pipeline did not score";
  EXPECT_GE(ours, theirs - 0.3) << "ours " << ours << " dB, reference " << theirs << " dB";
  RecordProperty("psnr_ours", std::to_string(ours));
  RecordProperty("psnr_reference", std::to_string(theirs));
}

INSTANTIATE_TEST_SUITE_P(StillAndPan, PicturePath, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qm::test
