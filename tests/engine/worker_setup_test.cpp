// What the worker works out before its first pass: bars, orientation, sizes and formats,
// and every failure that stops a job before frames flow.
#include "engine/letterbox.h"
#include "settings/psp_layout.h"
#include "worker_fixture.h"

namespace qm::test {
namespace {

// A 720x576 YV12 type with an explicit picture aspect, which decides the source shape ahead of the
// sourceAspect setting; a zero term leaves the picture unframed.
VideoMediaType WithPictureAspect(uint32_t x, uint32_t y) {
  VideoMediaType type = Yv12(720, 576);
  type.hasPictureAspect = true;
  type.pictAspectX = x;
  type.pictAspectY = y;
  return type;
}

// display is the screen's shape, source the setting for the picture's shape, type what the source
// reports, and width by height the output the bars are cut from.
struct MarginCase {
  const char* name;
  AspectChoice display, source;
  VideoMediaType type;
  int32_t width, height;
  Margins expected;
};

void PrintTo(const MarginCase& c, std::ostream* os) {
  *os << c.name;
}

// The bars total the unfilled fraction of the output width or height, rounded down to a multiple
// of four and split evenly. For 4:3 in 16:9, the picture fills (4/3)/(16/9) = 0.75 of 368 columns,
// leaving 92, so 46 a side; 2.35 in 16:9 fills about 0.757 of 208 rows, leaving 50.6, cut to 48,
// so 24 above and below.
const MarginCase kMarginCases[] = {
    {"4_3_on_16_9_pillar_box",
     AspectChoice::Ratio16x9,
     AspectChoice::Ratio4x3,
     Yv12(720, 576),
     368,
     208,
     {0, 0, 46, 46}},
    {"2_35_on_16_9_letterbox",
     AspectChoice::Ratio16x9,
     AspectChoice::Ratio235x100,
     Yv12(720, 576),
     368,
     208,
     {24, 24, 0, 0}},
    {"16_9_on_4_3_letterbox",
     AspectChoice::Ratio4x3,
     AspectChoice::Ratio16x9,
     Yv12(720, 576),
     320,
     240,
     {30, 30, 0, 0}},
    {"same_shape", AspectChoice::Ratio16x9, AspectChoice::Ratio16x9, Yv12(720, 576), 368, 208, {}},
    {"same_shape_4_3",
     AspectChoice::Ratio4x3,
     AspectChoice::Ratio4x3,
     Yv12(720, 576),
     320,
     240,
     {}},
    {"picture_aspect_wins_over_setting",
     AspectChoice::Ratio16x9,
     AspectChoice::Ratio16x9,
     WithPictureAspect(4, 3),
     368,
     208,
     {0, 0, 46, 46}},
    {"picture_aspect_matches_display",
     AspectChoice::Ratio16x9,
     AspectChoice::Ratio4x3,
     WithPictureAspect(16, 9),
     368,
     208,
     {}},
    {"zero_picture_aspect",
     AspectChoice::Ratio16x9,
     AspectChoice::Ratio4x3,
     WithPictureAspect(0, 3),
     368,
     208,
     {}},
    // Single-precision arithmetic puts (1 - 8/9) x 144 just below 16: 15, cleared to 12.
    {"float_precision_3_2_on_4_3",
     AspectChoice::Ratio4x3,
     AspectChoice::Ratio4x3,
     WithPictureAspect(3, 2),
     192,
     144,
     {6, 6, 0, 0}},
    // A screen has a shape of its own; "from the source" names none, so nothing is framed.
    {"display_of_no_shape",
     AspectChoice::FromSource,
     AspectChoice::Ratio4x3,
     Yv12(720, 576),
     368,
     208,
     {}},
};

// Calls the margin function alone, with no worker, so it takes the plain parameterized base rather
// than WorkerTest.
class LetterboxTest : public ::testing::TestWithParam<MarginCase> {};

TEST_P(LetterboxTest, FramesTheSourceShapeInTheDisplayShape) {
  const MarginCase& c = GetParam();
  const Margins m = ComputeLetterboxMargins(c.display, c.source, c.type, c.width, c.height);
  // Each side is checked on its own so that a failure names the side.
  EXPECT_EQ(m.top, c.expected.top);
  EXPECT_EQ(m.bottom, c.expected.bottom);
  EXPECT_EQ(m.left, c.expected.left);
  EXPECT_EQ(m.right, c.expected.right);
}

INSTANTIATE_TEST_SUITE_P(Shapes, LetterboxTest, ::testing::ValuesIn(kMarginCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkerTest, ConverterGetsSourceGeometryOutputSizeAndBars) {
  useOrdinarySource();
  factory.script.videoType = Yv12(64, 48);
  job.video.width = 368;
  job.video.height = 208;
  // A 64x48 source set as 4:3, shown in 16:9 at 368x208, gets 46 columns of bars each side and
  // none above or below, as in the table's pillar-box case.
  job.video.displayAspect = AspectChoice::Ratio16x9;
  job.video.sourceAspect = AspectChoice::Ratio4x3;
  ASSERT_EQ(Run(), Ending::Completed);
  ASSERT_EQ(factory.converter.setups.size(), 1u);
  const SetupArgs& s = factory.converter.setups[0];
  EXPECT_EQ(s.srcWidth, 64);
  EXPECT_EQ(s.srcHeight, 48);
  EXPECT_EQ(s.outWidth, 368);
  EXPECT_EQ(s.outHeight, 208);
  EXPECT_EQ(s.left, 46);
  EXPECT_EQ(s.right, 46);
  EXPECT_EQ(s.top + s.bottom, 0);
  // One setup and one destroy: the converter is released at the end of a completed run too.
  EXPECT_EQ(factory.converter.destroys, 1);
}

// height is the source type's signed height; a negative one marks a top-down picture, which
// inverts the flip setting before it reaches the converter.
struct FlipCase {
  int32_t height;
  bool flipSetting;
  bool flipToConverter;
};

class WorkerFlipTest : public WorkerTest, public ::testing::WithParamInterface<FlipCase> {};

TEST_P(WorkerFlipTest, TopDownPictureInvertsFlip) {
  const FlipCase& c = GetParam();
  useOrdinarySource();
  factory.script.videoType = Yv12(16, c.height);
  factory.script.videoType.layout = SourceLayout::RGB32;
  job.video.flip = c.flipSetting;
  ASSERT_EQ(Run(), Ending::Completed);
  ASSERT_EQ(factory.converter.setups.size(), 1u);
  EXPECT_EQ(factory.converter.setups[0].flip, c.flipToConverter);
  // The converter and the read size use the magnitude: 16 rows of 16 RGB32 pixels at 4 bytes make
  // 1024 bytes a frame.
  EXPECT_EQ(factory.converter.setups[0].srcHeight, 16);
  EXPECT_EQ(factory.source.videoReadSize, 16 * 16 * 4);
  // The thumbnail reads the raw picture, described as the source describes it.
  EXPECT_EQ(factory.thumbnail.typeHeight, c.height);
}

INSTANTIATE_TEST_SUITE_P(Orientation, WorkerFlipTest,
                         ::testing::Values(FlipCase{-16, false, true}, FlipCase{-16, true, false},
                                           FlipCase{16, false, false}, FlipCase{16, true, true}));

// layout is what the source reports, format what the converter is told.
struct LayoutCase {
  SourceLayout layout;
  PixelFormat format;
  int frameBytes;  // of a 16 x 16 picture
};

class WorkerLayoutTest : public WorkerTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(WorkerLayoutTest, ReadsWholeFramesOfTheSourceLayout) {
  useOrdinarySource();
  factory.script.videoType.layout = GetParam().layout;
  ASSERT_EQ(Run(), Ending::Completed);
  EXPECT_EQ(factory.converter.setups.at(0).format, GetParam().format);
  EXPECT_EQ(factory.source.videoReadSize, GetParam().frameBytes);
}

// For 16x16: YV12 at 1.5 bytes a pixel is 384, YUY2 at 2 is 512, RGB32 at 4 is 1024, RGB24 at 3 is
// 768; any other layout is read and converted as RGB32.
INSTANTIATE_TEST_SUITE_P(
    Layouts, WorkerLayoutTest,
    ::testing::Values(LayoutCase{SourceLayout::YV12, PixelFormat::YV12, 384},
                      LayoutCase{SourceLayout::YUY2, PixelFormat::YUY2, 512},
                      LayoutCase{SourceLayout::RGB32, PixelFormat::RGB32, 1024},
                      LayoutCase{SourceLayout::RGB24, PixelFormat::RGB24, 768},
                      LayoutCase{SourceLayout::Other, PixelFormat::RGB32, 1024}));

// With no output size, the encoder is opened at the source's 32x24 and in the format the
// converter's setup returns, here YUY2 for a YV12 source.
TEST_F(WorkerTest, ZeroSizeMeansTheSourceSizeAndEncoderGetsTheConvertersFormat) {
  useOrdinarySource();
  factory.script.videoType = Yv12(32, 24);
  factory.converter.setupResult = static_cast<int>(PixelFormat::YUY2);  // passes through
  job.video.width = 0;
  job.video.height = 0;
  ASSERT_EQ(Run(), Ending::Completed);
  const VideoEncoderParams& opened = factory.video.opens.at(0);
  EXPECT_EQ(opened.width, 32);
  EXPECT_EQ(opened.height, 24);
  EXPECT_EQ(opened.pixelFormat, PixelFormat::YUY2);
  EXPECT_EQ(opened.pass, EncoderPass::Single);
  EXPECT_TRUE(opened.statsFile.empty());
  // 768 is SetUp's bitrate, 32 by 24 the picture, and 1000/25000 the frame duration in seconds for
  // SetUp's 25 fps.
  EXPECT_EQ(factory.writer.videoStreamArgs, (std::vector<int>{1, 768, 32, 24, 1000, 25000}));
  // The writer is made in PSP mode and writes its header once, and the thumbnail is written for
  // the output path.
  EXPECT_EQ(factory.writer.mode, BrandMode::Psp);
  EXPECT_EQ(factory.writer.headers, 1);
  ASSERT_EQ(factory.thumbnail.writes.size(), 1u);
  EXPECT_EQ(factory.thumbnail.writes[0].first, outputPath);
}

// arrange changes the factory, the job or the output path so that the run fails before the first
// frame.
struct FailureCase {
  const char* name;
  void (*arrange)(FakeFactory&, ConversionJob&, std::string& outputPath);
  FailureCode code;
  const char* reason;  // part of the reason the job reports
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

// Missing components fail as Internal, components that refuse to open as EncoderRefused or
// InputUnsupported, and unusable input formats as InputUnsupported.
const FailureCase kFailureCases[] = {
    {"no_converter",
     [](FakeFactory& f, ConversionJob&, std::string&) { f.missing = Component::Converter; },
     FailureCode::Internal, "converter"},
    {"no_video_encoder",
     [](FakeFactory& f, ConversionJob&, std::string&) { f.missing = Component::VideoEncoder; },
     FailureCode::Internal, "video encoder"},
    {"no_audio_encoder",
     [](FakeFactory& f, ConversionJob&, std::string&) { f.missing = Component::AudioEncoder; },
     FailureCode::Internal, "sound encoder"},
    {"no_resampler",
     [](FakeFactory& f, ConversionJob&, std::string&) {
       f.missing = Component::Resampler;
       // The ordinary source is 48 kHz stereo and needs no resampler, so the sound changes to
       // 22050 Hz mono to make one necessary.
       f.script.audioType = Pcm(22050, 1, 16);
     },
     FailureCode::Internal, "sound converter"},
    {"no_writer",
     [](FakeFactory& f, ConversionJob&, std::string&) { f.missing = Component::Writer; },
     FailureCode::Internal, "movie writer"},
    {"no_thumbnail_writer",
     [](FakeFactory& f, ConversionJob&, std::string&) { f.missing = Component::Thumbnail; },
     FailureCode::Internal, "thumbnail"},
    {"video_encoder_open_fails",
     [](FakeFactory& f, ConversionJob&, std::string&) { f.video.openResult = -1; },
     FailureCode::EncoderRefused, "video encoder could not be started"},
    {"audio_encoder_open_fails",
     [](FakeFactory& f, ConversionJob&, std::string&) { f.audio.openResult = -1; },
     FailureCode::EncoderRefused, "sound encoder could not be started"},
    {"resampler_open_fails",
     [](FakeFactory& f, ConversionJob&, std::string&) {
       // A resampler that exists but will not open is an input the worker cannot convert, not an
       // internal fault.
       f.resampler.openResult = false;
       f.script.audioType = Pcm(22050, 1, 16);
     },
     FailureCode::InputUnsupported, "sound cannot be converted"},
    {"converter_setup_fails",
     [](FakeFactory& f, ConversionJob&, std::string&) { f.converter.setupResult = -1; },
     FailureCode::InputUnsupported, "picture cannot be converted"},
    {"writer_out_of_memory",
     [](FakeFactory& f, ConversionJob&, std::string&) { f.writer.outOfMemory = true; },
     FailureCode::OutOfMemory, "out of memory"},
    {"output_file_cannot_be_created",
     [](FakeFactory&, ConversionJob&, std::string& path) { path += ".missing/movie.mp4"; },
     FailureCode::OutputNotWritable, "cannot be created in its folder"},
    {"absurd_picture_size",
     [](FakeFactory& f, ConversionJob&, std::string&) {
       // A huge source picture and, below, a zero width are both refused as the input's picture
       // size.
       f.script.videoType = Yv12(100000, 100000);
     },
     FailureCode::InputUnsupported, "picture size of the input"},
    {"zero_picture_width",
     [](FakeFactory& f, ConversionJob&, std::string&) { f.script.videoType = Yv12(0, 16); },
     FailureCode::InputUnsupported, "picture size of the input"},
    {"absurd_output_size",
     [](FakeFactory&, ConversionJob& job, std::string&) {
       // An output size this large is refused as the output's, not the input's, picture size.
       job.video.width = 16384;
       job.video.height = 16384;
     },
     FailureCode::InputUnsupported, "output picture size"},
    {"no_audio_channels",
     [](FakeFactory& f, ConversionJob&, std::string&) { f.script.audioType = Pcm(48000, 0, 16); },
     FailureCode::InputUnsupported, "sound format of the input"},
    {"too_many_channels",
     [](FakeFactory& f, ConversionJob&, std::string&) { f.script.audioType = Pcm(48000, 33, 16); },
     FailureCode::InputUnsupported, "sound format of the input"},
    {"absurd_sample_rate",
     [](FakeFactory& f, ConversionJob&, std::string&) {
       // Zero channels, 33 channels and this rate are each refused as the input's sound format.
       f.script.audioType = Pcm(50'000'000, 2, 16);
     },
     FailureCode::InputUnsupported, "sound format of the input"},
    {"no_picture_delivered",
     [](FakeFactory& f, ConversionJob&, std::string&) { f.script.videoTimes.clear(); },
     FailureCode::NoPicture, "delivered no picture"},
    {"no_sound_delivered",
     [](FakeFactory& f, ConversionJob&, std::string&) { f.script.audioChunks.clear(); },
     FailureCode::NoSound, "delivered no sound"},
};

class WorkerFailureTest : public WorkerTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(WorkerFailureTest, FailsOnceWithAReasonAndReleasesEverything) {
  const FailureCase& c = GetParam();
  useOrdinarySource();
  job.video.passMode = PassMode::OnePass;
  c.arrange(factory, job, outputPath);
  ASSERT_EQ(Run(), Ending::Failed);
  // One sink call, the ending, means the failure came before any progress report.
  EXPECT_EQ(sink.calls.size(), 1u) << "no progress before frames flow";
  EXPECT_EQ(job.failure.code, c.code) << job.failure.reason;
  EXPECT_NE(job.failure.reason.find(c.reason), std::string::npos) << job.failure.reason;
  EXPECT_FALSE(job.failure.detail.empty()) << job.failure.reason;
  // Whether or not the movie was started, a failed job leaves neither it nor its thumbnail.
  EXPECT_FALSE(outputExists());
  EXPECT_FALSE(exists(ThumbnailPathOf(outputPath)));
  EXPECT_TRUE(factory.video.encodedFrames.empty());
  // End of the job: the source is stopped, every encoder made is closed, the converter
  // destroyed, a writer that was opened finished and closed.
  EXPECT_EQ(factory.source.stops, 1);
  // Each count is matched with what the failing case actually made, since setup stops at different
  // points; a writer never opened need not be finished.
  EXPECT_EQ(factory.video.closes, static_cast<int>(factory.videoCodecs.size()));
  EXPECT_EQ(factory.audio.closes, factory.audioEncodersMade);
  EXPECT_EQ(factory.resampler.closes, factory.resamplersMade);
  EXPECT_EQ(factory.converter.destroys, static_cast<int>(factory.converter.setups.size()));
  EXPECT_EQ(factory.writer.finishes, factory.writer.opens);
  EXPECT_EQ(factory.writer.closes, factory.writer.finishes);
}

INSTANTIATE_TEST_SUITE_P(BeforeTheLoops, WorkerFailureTest, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qm::test
