// HDR pictures brought to SDR: when, at what size, and what comes out.
#include "decode/tone_mapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "decode/video_filter_graph.h"

extern "C" {
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/pixdesc.h>
}

namespace qm {
namespace {

// Lets unique_ptr release the context with avformat_free_context, which also frees the streams
// added to it.
struct FormatFreer {
  void operator()(AVFormatContext* format) const { avformat_free_context(format); }
};

// A stream described as a container describes it.
class StreamFixture {
 public:
  // Every fixture has BT.2020 primaries and matrix; only the transfer differs. format_ is set up
  // by its member initializer before this body adds the stream.
  explicit StreamFixture(AVColorTransferCharacteristic transfer) {
    stream_ = avformat_new_stream(format_.get(), nullptr);
    stream_->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    stream_->codecpar->color_trc = transfer;
    stream_->codecpar->color_primaries = AVCOL_PRI_BT2020;
    stream_->codecpar->color_space = AVCOL_SPC_BT2020_NCL;
  }
  AVStream* stream() const { return stream_; }
  // Adds content light level side data with only MaxCLL set.
  void stateLight(unsigned maxCll) {
    auto* light = reinterpret_cast<AVContentLightMetadata*>(av_stream_new_side_data(
        stream_, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, sizeof(AVContentLightMetadata)));
    // An ASSERT inside a helper returns from this helper only, not from the test.
    ASSERT_NE(light, nullptr);
    light->MaxCLL = maxCll;
  }

 private:
  std::unique_ptr<AVFormatContext, FormatFreer> format_{avformat_alloc_context()};
  AVStream* stream_ = nullptr;
};

// Returns the arguments of the first step with that name; "(none)" makes a missing step visible in
// the failure message.
std::string ArgsOf(const std::vector<FilterStep>& steps, const char* name) {
  for (const FilterStep& step : steps) {
    if (std::string(step.name) == name) return step.args;
  }
  return "(none)";
}

// Expected: only PQ (SMPTE 2084) and HLG (ARIB STD-B67) are mapped, each naming itself in the
// note, while BT.2020 10-bit and the SDR transfers get no note and no filter steps.
TEST(ToneMapping, OnlyPqAndHlgAreMappedAndTheNoteSaysWhich) {
  struct Case {
    AVColorTransferCharacteristic transfer;
    const char* note;
  };
  const Case cases[] = {
      {AVCOL_TRC_SMPTE2084, "the picture is HDR (PQ); its colours were mapped to SDR"},
      {AVCOL_TRC_ARIB_STD_B67, "the picture is HDR (HLG); its colours were mapped to SDR"},
      {AVCOL_TRC_BT2020_10, ""},  // 10-bit SDR keeps its path
      {AVCOL_TRC_BT709, ""},
      {AVCOL_TRC_UNSPECIFIED, ""},
  };
  for (const Case& c : cases) {
    StreamFixture fixture(c.transfer);
    std::string note;
    const ToneMapping mapping = PlanToneMapping(fixture.stream(), 1280, 720, note);
    EXPECT_EQ(note, c.note) << av_color_transfer_name(c.transfer);
    // A non-empty expected note stands for mapping being on.
    EXPECT_EQ(mapping.enabled(), *c.note != 0) << av_color_transfer_name(c.transfer);
    EXPECT_EQ(ToneMappingSteps(mapping).empty(), *c.note == 0);
  }
}

TEST(ToneMapping, LargePicturesAreBroughtDownByAWholeFactorFirst) {
  struct Case {
    int width, height;
    int mappedWidth, mappedHeight;  // 0 = as stored
  };
  // Each expected size is the stored one divided by the smallest whole number that brings the long
  // side to at most 960 and the short side to at most 540: 3840x2160 divides by 4, 1280x720 by 2
  // to 640x360, and 960x540 or smaller stays.
  const Case cases[] = {
      {3840, 2160, 960, 540}, {1920, 1080, 960, 540}, {1080, 1920, 540, 960},
      {1280, 720, 640, 360},  {960, 540, 0, 0},       {720, 480, 0, 0},
  };
  for (const Case& c : cases) {
    StreamFixture fixture(AVCOL_TRC_ARIB_STD_B67);
    std::string note;
    const ToneMapping mapping = PlanToneMapping(fixture.stream(), c.width, c.height, note);
    EXPECT_EQ(mapping.width, c.mappedWidth) << c.width << "x" << c.height;
    EXPECT_EQ(mapping.height, c.mappedHeight) << c.width << "x" << c.height;
  }
}

// The pictures come out brought down, and the picture's own size is still known.
TEST(ToneMapping, TheFiltersBringTheTurnedPictureDownAndKnowItsSize) {
  StreamFixture fixture(AVCOL_TRC_ARIB_STD_B67);
  PictureFixes fixes;
  std::string note;
  fixes.toneMapping = PlanToneMapping(fixture.stream(), 1920, 1080, note);
  fixes.transpose = "clock";  // a phone clip stored on its side
  PictureShape shape;
  shape.width = 1920;
  shape.height = 1080;
  shape.format = AV_PIX_FMT_YUV420P10LE;
  VideoFilterGraph graph;
  std::string error;
  // Expected: 1920x1080 is halved to 960x540 and turned clockwise to 540x960, while the shown
  // shape keeps the turned full size 1080x1920.
  ASSERT_TRUE(graph.open(fixes, shape, {1, 30}, {30, 1}, error)) << error;
  EXPECT_EQ(graph.output().width, 540);
  EXPECT_EQ(graph.output().height, 960);
  EXPECT_EQ(graph.shownShape().width, 1080);
  EXPECT_EQ(graph.shownShape().height, 1920);
  EXPECT_EQ(graph.note(), "");
}

TEST(ToneMapping, ThePeakIsTheStatedLightElseAThousandNits) {
  StreamFixture stated(AVCOL_TRC_SMPTE2084);
  stated.stateLight(4000);
  StreamFixture unstated(AVCOL_TRC_SMPTE2084);
  StreamFixture absurd(AVCOL_TRC_SMPTE2084);
  absurd.stateLight(60000);
  std::string note;
  // Expected: the stated 4000 nits give peak 40.00, an unstated light gives 10.00 for 1000 nits,
  // and 60000 is held to 100.00, the 10000 nits the PQ scale holds.
  EXPECT_EQ(ArgsOf(ToneMappingSteps(PlanToneMapping(stated.stream(), 64, 64, note)), "tonemap"),
            "tonemap=mobius:desat=0:peak=40.00");
  EXPECT_EQ(ArgsOf(ToneMappingSteps(PlanToneMapping(unstated.stream(), 64, 64, note)), "tonemap"),
            "tonemap=mobius:desat=0:peak=10.00");
  EXPECT_EQ(ArgsOf(ToneMappingSteps(PlanToneMapping(absurd.stream(), 64, 64, note)), "tonemap"),
            "tonemap=mobius:desat=0:peak=100.00")
      << "no more than the PQ scale holds";
}

// A 10-bit picture of one limited-range luma value (0..1 of the signal) and neutral colour.
FramePtr TenBitPicture(double signal) {
  FramePtr frame(av_frame_alloc());
  frame->format = AV_PIX_FMT_YUV420P10LE;
  frame->width = 64;
  frame->height = 48;
  EXPECT_GE(av_frame_get_buffer(frame.get(), 0), 0);
  // Limited-range 10-bit luma runs from 64 to 940; 0.58 gives 64 + 508 = 572 and 0.75 gives 64 +
  // 657 = 721.
  const auto luma = static_cast<uint16_t>(std::lround(64 + signal * 876));
  const uint16_t neutral = 512;
  for (int plane = 0; plane < 3; ++plane) {
    // In 4:2:0 the two colour planes have half the rows and half the columns of luma.
    const int rows = plane == 0 ? 48 : 24;
    const int columns = plane == 0 ? 64 : 32;
    for (int y = 0; y < rows; ++y) {
      // linesize is in bytes, so the row offset is added before the pointer is read as 16-bit
      // samples.
      auto* row = reinterpret_cast<uint16_t*>(frame->data[plane] + y * frame->linesize[plane]);
      for (int x = 0; x < columns; ++x) row[x] = plane == 0 ? luma : neutral;
    }
  }
  frame->pts = frame->best_effort_timestamp = 0;
  return frame;
}

// The HDR reference white (203 cd/m2: 58 % of the PQ signal, 75 % of HLG's) comes out
// near SDR white, not the dull grey it is when the signal is read as SDR.
TEST(ToneMapping, ReferenceWhiteComesOutNearSdrWhite) {
  struct Case {
    AVColorTransferCharacteristic transfer;
    double whiteSignal;
  };
  for (const Case& c : {Case{AVCOL_TRC_SMPTE2084, 0.58}, Case{AVCOL_TRC_ARIB_STD_B67, 0.75}}) {
    StreamFixture fixture(c.transfer);
    PictureFixes fixes;
    std::string note;
    fixes.toneMapping = PlanToneMapping(fixture.stream(), 64, 48, note);
    PictureShape shape;
    shape.width = 64;
    shape.height = 48;
    shape.format = AV_PIX_FMT_YUV420P10LE;
    VideoFilterGraph graph;
    std::string error;
    ASSERT_TRUE(graph.open(fixes, shape, {1, 25}, {25, 1}, error)) << error;
    EXPECT_EQ(graph.output().format, AV_PIX_FMT_YUV420P);
    int luma = -1;
    // Samples the luma at the centre of the 64x48 picture, row 24 and column 32.
    auto deliver = [&](const AVFrame* out) { luma = out->data[0][24 * out->linesize[0] + 32]; };
    FramePtr white = TenBitPicture(c.whiteSignal);
    graph.push(white.get(), deliver);
    // The flush delivers any frame the graph still holds after the push.
    graph.flush(deliver);
    // 8-bit limited-range white is 235, so the result must lie just below it and no higher.
    EXPECT_GT(luma, 200) << av_color_transfer_name(c.transfer);
    EXPECT_LE(luma, 235) << av_color_transfer_name(c.transfer);
  }
}

}  // namespace
}  // namespace qm
