// The .THM thumbnail: colours, orientation, sizes, and destinations that fail.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <sys/resource.h>

#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "mp4/jpeg_file.h"
#include "mp4/jpeg_thumbnail_writer.h"
#include "mp4_test_util.h"
#include "support/media_fixtures.h"

namespace qm {
namespace {

// Follows the frame converter's contract: a 160 x 120 source passes through in its own
// format, mirrored when its rows arrive bottom-up (RGB unless flipped, YUV when flipped);
// anything else is scaled (nearest neighbour here, YV12 sources only) to YV12.
class FakeConverter : public FrameConverter {
 public:
  // The record of the last setup, shared with the fixture so it outlives the converter; margins is
  // the sum of the four bars, -1 until setup runs.
  struct Calls {
    int srcWidth = 0, srcHeight = 0, outWidth = 0, outHeight = 0;
    PixelFormat format = PixelFormat::YV12;
    bool flip = false;
    int margins = -1;
    bool destroyed = false;
  };
  explicit FakeConverter(std::shared_ptr<Calls> calls) : calls_(std::move(calls)) {}

  // Overwrites the whole record on each setup, resetting destroyed to false.
  int setup(const ConversionGeometry& g) override {
    *calls_ = {g.sourceWidth,
               g.sourceHeight,
               g.outputWidth,
               g.outputHeight,
               g.sourceFormat,
               g.flip,
               g.bars.top + g.bars.bottom + g.bars.left + g.bars.right,
               false};
    // Same size in and out means pass-through; the return value is then the source format itself,
    // and a scaled source other than YV12 is refused with -1.
    passThrough_ = g.sourceWidth == g.outputWidth && g.sourceHeight == g.outputHeight;
    if (passThrough_) return static_cast<int>(g.sourceFormat);
    if (g.sourceFormat != PixelFormat::YV12) return -1;
    // A YV12 buffer is width x height x 3/2 bytes, 28800 for 160 x 120.
    out_.assign(static_cast<size_t>(g.outputWidth * g.outputHeight * 3 / 2), 0);
    return 0;
  }
  int convert(const uint8_t* frame, int stride, const uint8_t*& out) override {
    const Calls& c = *calls_;
    if (passThrough_) {
      bool rgb = c.format == PixelFormat::RGB32 || c.format == PixelFormat::RGB24;
      // Rows are mirrored for RGB that is not flipped and for YUV that is flipped.
      bool mirror = rgb ? !c.flip : c.flip;
      int bytes = static_cast<int>(FrameSizeOf(c.format, c.srcWidth, c.srcHeight));
      if (!mirror) {
        out = frame;
        return bytes;
      }
      out_.assign(frame, frame + bytes);
      // Row r is copied to row h - 1 - r, using stride as the row length in both buffers.
      for (int r = 0; r < c.srcHeight; ++r) {
        std::copy(frame + r * stride, frame + (r + 1) * stride,
                  out_.begin() + (c.srcHeight - 1 - r) * stride);
      }
      out = out_.data();
      return bytes;
    }
    int sw = c.srcWidth, sh = c.srcHeight, ow = c.outWidth, oh = c.outHeight;
    for (int y = 0; y < oh; ++y) {
      // Nearest neighbour: output column x reads source column x * sw / ow, so at 720 to 160
      // column 150 reads column 675.
      for (int x = 0; x < ow; ++x) out_[y * ow + x] = frame[(y * sh / oh) * sw + x * sw / ow];
    }
    for (int plane = 0; plane < 2; ++plane) {
      // Both chroma planes follow the luma plane, each a quarter of its size, in the source and
      // the output alike.
      const uint8_t* src = frame + sw * sh + plane * (sw / 2) * (sh / 2);
      uint8_t* dst = out_.data() + ow * oh + plane * (ow / 2) * (oh / 2);
      for (int y = 0; y < oh / 2; ++y) {
        for (int x = 0; x < ow / 2; ++x)
          dst[y * (ow / 2) + x] = src[(y * sh / oh) * (sw / 2) + x * sw / ow];
      }
    }
    out = out_.data();
    return static_cast<int>(out_.size());
  }
  // Lets a test see that the writer released its converter.
  ~FakeConverter() override { calls_->destroyed = true; }
  FakeConverter(const FakeConverter&) = delete;
  FakeConverter& operator=(const FakeConverter&) = delete;

 private:
  std::shared_ptr<Calls> calls_;
  bool passThrough_ = false;
  std::vector<uint8_t> out_;
};

// at() reads three bytes per pixel, so it fits only a 3-component decode.
struct Decoded {
  int width = 0, height = 0, components = 0;
  bool progressive = true;
  bool unitQuantisation = false;
  std::vector<uint8_t> rgb;
  const uint8_t* at(int x, int y) const { return &rgb[(y * width + x) * 3]; }
};

struct DecodeErrors {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

// setjmp sits in this helper, so a longjmp from libjpeg returns false here, while DecodeJpeg's own
// variables are left untouched for its cleanup.
bool DecodeInto(const char* path, jpeg_decompress_struct& cinfo, DecodeErrors& errors, Decoded& d,
                FILE* f) {
  if (setjmp(errors.jump)) return false;
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, f);
  jpeg_read_header(&cinfo, TRUE);
  d.progressive = cinfo.progressive_mode;
  d.unitQuantisation = true;
  // unitQuantisation stays true only if tables 0 and 1 both exist and every one of their entries
  // is 1; a missing table makes it false.
  for (int t = 0; t < 2; ++t) {
    if (!cinfo.quant_tbl_ptrs[t]) {
      d.unitQuantisation = false;
      continue;
    }
    for (int i = 0; i < DCTSIZE2; ++i)
      d.unitQuantisation &= cinfo.quant_tbl_ptrs[t]->quantval[i] == 1;
  }
  jpeg_start_decompress(&cinfo);
  d.width = static_cast<int>(cinfo.output_width);
  d.height = static_cast<int>(cinfo.output_height);
  d.components = cinfo.output_components;
  d.rgb.resize(static_cast<size_t>(d.width * d.height * d.components));
  while (cinfo.output_scanline < cinfo.output_height) {
    // Each scanline is decoded straight into its place in the buffer.
    JSAMPROW row = &d.rgb[cinfo.output_scanline * d.width * d.components];
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  (void)path;
  return true;
}

std::optional<Decoded> DecodeJpeg(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  jpeg_decompress_struct cinfo{};
  DecodeErrors errors{};
  cinfo.err = jpeg_std_error(&errors.base);
  // libjpeg's default error_exit ends the process; jumping back instead turns a broken file into
  // nullopt.
  errors.base.error_exit = [](j_common_ptr c) {
    std::longjmp(reinterpret_cast<DecodeErrors*>(c->err)->jump, 1);
  };
  Decoded d;
  bool ok = DecodeInto(path.c_str(), cinfo, errors, d, f);
  // Runs after success and after an error jump alike.
  jpeg_destroy_decompress(&cinfo);
  std::fclose(f);
  if (!ok) return std::nullopt;
  return d;
}

// Y plane of w x h bytes, then V and U of w x h / 4 each; w and h must be even.
std::vector<uint8_t> Yv12Frame(int w, int h, uint8_t y, uint8_t u, uint8_t v) {
  std::vector<uint8_t> f(static_cast<size_t>(w * h * 3 / 2), y);
  std::fill(f.begin() + w * h, f.begin() + w * h * 5 / 4, v);  // V plane first
  std::fill(f.begin() + w * h * 5 / 4, f.end(), u);
  return f;
}

void ExpectNear(const uint8_t* px, int r, int g, int b, int tolerance, const std::string& where) {
  EXPECT_NEAR(px[0], r, tolerance) << where;
  EXPECT_NEAR(px[1], g, tolerance) << where;
  EXPECT_NEAR(px[2], b, tolerance) << where;
}

struct ThumbnailFixture : ::testing::Test {
  test::TempDir dir;
  std::shared_ptr<FakeConverter::Calls> calls = std::make_shared<FakeConverter::Calls>();
  // The writer builds a new FakeConverter each time it needs one, and all of them report into the
  // same calls record.
  JpegThumbnailWriter writer{[this] { return std::make_unique<FakeConverter>(calls); }};
  std::string movie() const { return dir.file("clip.mp4"); }
  // One frame made the thumbnail, as a movie of one picture has it.
  bool writeOne(const std::string& moviePath, const VideoMediaType& t, const uint8_t* frame,
                const Margins& bars = {}) {
    // prepare, take, keep, write is the order the writer needs; the first failure returns false
    // and leaves the rest undone.
    if (!writer.prepare(t, bars) || writer.take(frame) < 0) return false;
    writer.keep();
    return writer.write(moviePath);
  }
  std::string thumbnail() const { return dir.file("clip.THM"); }
  VideoMediaType type(SourceLayout layout, int w, int h) const {
    VideoMediaType t;
    t.layout = layout;
    t.width = w;
    t.height = h;
    return t;
  }
};

TEST(ThumbnailColours, Yv12FormulaTruncatesAndClamps) {
  struct Case {
    uint8_t y, u, v;
    uint8_t r, g, b;
  };
  // Row 5: red is 254.9 + 1.596 x 127, which clamps at 255, and green is 151.6, which truncates to
  // 151. Row 6: Y 81 gives 75.7 and V 240 adds 178.8, which truncates to 254.
  const Case cases[] = {
      {16, 128, 128, 0, 0, 0},         // black
      {235, 128, 128, 254, 254, 254},  // 1.164 x 219 = 254.9, truncated
      {255, 128, 128, 255, 255, 255},  // 278.2, clamped
      {0, 128, 128, 0, 0, 0},          // below black, clamped
      {235, 128, 255, 255, 151, 254},  // red clamped; green 254.9 - 103.3
      {81, 90, 240, 254, 0, 0},        // a saturated red: green and blue clamp at 0
      {128, 0, 128, 130, 180, 0},      // 130.4; 130.4 + 50.0; 130.4 - 258.3 clamped
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> frame = Yv12Frame(160, 120, c.y, c.u, c.v);
    std::vector<uint8_t> rgb(kThumbnailRgbBytes);
    Yv12ToRgb(frame.data(), rgb.data());
    std::string where =
        "Y " + std::to_string(c.y) + " U " + std::to_string(c.u) + " V " + std::to_string(c.v);
    EXPECT_EQ(rgb[0], c.r) << where;
    EXPECT_EQ(rgb[1], c.g) << where;
    EXPECT_EQ(rgb[2], c.b) << where;
    // The last pixel matches the first, so the whole frame was converted.
    EXPECT_EQ(rgb[kThumbnailRgbBytes - 3], c.r) << where;
  }
}

TEST_F(ThumbnailFixture, ScaledYv12BecomesA160x120BaselineJpegOfTheWholePicture) {
  // 720 x 480: left half black, right half white.
  std::vector<uint8_t> frame = Yv12Frame(720, 480, 16, 128, 128);
  for (int y = 0; y < 480; ++y)
    std::fill(frame.begin() + y * 720 + 360, frame.begin() + y * 720 + 720, 235);
  // 720 x 480 cannot pass through, so the fake scales it to 160 x 120.
  writeOne(movie(), type(SourceLayout::YV12, 720, 480), frame.data());
  EXPECT_EQ(calls->srcWidth, 720);
  EXPECT_EQ(calls->srcHeight, 480);
  EXPECT_EQ(calls->outWidth, 160);
  EXPECT_EQ(calls->outHeight, 120);
  EXPECT_FALSE(calls->flip);
  EXPECT_EQ(calls->margins, 0) << "no bars asked for";
  auto d = DecodeJpeg(thumbnail());
  ASSERT_TRUE(d);
  EXPECT_EQ(d->width, 160);
  EXPECT_EQ(d->height, 120);
  EXPECT_EQ(d->components, 3);
  EXPECT_FALSE(d->progressive);
  EXPECT_TRUE(d->unitQuantisation) << "quality 100";
  // Sampled well away from the black-to-white step at column 80.
  ExpectNear(d->at(10, 60), 0, 0, 0, 2, "left");
  ExpectNear(d->at(150, 60), 254, 254, 254, 2, "right");
}

TEST(ThumbnailSpread, MeasuresTheLightInsideTheBarsOnly) {
  struct Case {
    const char* name;
    uint8_t inside;  // grey of the picture, or 0 for a left half black, right half white
    Margins bars;
    double spread;
  };
  const Case cases[] = {
      {"one grey", 128, {}, 0},
      {"black and white halves", 0, {}, 127.5},
      {"one grey framed by black bars", 200, {0, 0, 40, 40}, 0},
      {"one grey letterboxed", 90, {20, 20, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> rgb(kThumbnailRgbBytes, 0);
    for (int y = c.bars.top; y < 120 - c.bars.bottom; ++y) {
      for (int x = c.bars.left; x < 160 - c.bars.right; ++x) {
        const uint8_t value = c.inside != 0 ? c.inside : (x < 80 ? 0 : 255);
        std::fill_n(&rgb[(y * 160 + x) * 3], 3, value);
      }
    }
    // Bar pixels are black yet ignored, so a grey framed by bars reads 0; half at 0 and half at
    // 255 reads 127.5.
    EXPECT_NEAR(LightSpread(rgb.data(), c.bars), c.spread, 0.6) << c.name;
  }
}

TEST_F(ThumbnailFixture, WritesThePictureKeptNotTheOneTakenLast) {
  const VideoMediaType t = type(SourceLayout::YV12, 320, 240);
  const Margins bars{0, 0, 20, 20};
  ASSERT_TRUE(writer.prepare(t, bars));
  EXPECT_EQ(calls->margins, 40) << "the bars reach the converter";
  // write fails and creates no file while nothing is kept.
  EXPECT_FALSE(writer.write(movie())) << "nothing kept yet";
  EXPECT_FALSE(std::filesystem::exists(thumbnail()));

  std::vector<uint8_t> dark = Yv12Frame(320, 240, 30, 128, 128);
  std::vector<uint8_t> bright = Yv12Frame(320, 240, 220, 128, 128);
  for (int y = 0; y < 240; ++y) std::fill_n(bright.begin() + y * 320, 160, 16);  // left half black
  // take returns the spread of the picture it took: near 0 for the uniform dark frame.
  EXPECT_NEAR(writer.take(dark.data()), 0, 0.5);
  writer.keep();
  EXPECT_GT(writer.take(bright.data()), 50);
  ASSERT_TRUE(writer.write(movie()));
  auto d = DecodeJpeg(thumbnail());
  ASSERT_TRUE(d);
  // Y 30 gives 1.164 x 14 = 16.3, so 16; the bright frame's 220 there would decode far higher.
  ExpectNear(d->at(150, 60), 16, 16, 16, 4, "the dark picture kept");
}

TEST_F(ThumbnailFixture, Rgb32IsUprightWhetherBottomUpOrTopDown) {
  // The picture as seen: top half red, bottom half blue. Bottom-up memory holds the
  // bottom row first.
  for (bool topDown : {false, true}) {
    // RGB32 bytes are blue, green, red, unused, as the assignments below show.
    std::vector<uint8_t> frame(160 * 120 * 4);
    for (int row = 0; row < 120; ++row) {
      int shownRow = topDown ? row : 119 - row;
      bool red = shownRow < 60;
      for (int x = 0; x < 160; ++x) {
        uint8_t* p = &frame[(row * 160 + x) * 4];
        p[0] = red ? 0 : 255;  // blue
        p[1] = 0;
        p[2] = red ? 255 : 0;  // red
        p[3] = 0;
      }
    }
    std::filesystem::remove(thumbnail());
    // A negative height marks top-down rows; the converter gets the height as 120 with flip set.
    writeOne(movie(), type(SourceLayout::RGB32, 160, topDown ? -120 : 120), frame.data());
    EXPECT_EQ(calls->flip, topDown);
    EXPECT_EQ(calls->srcHeight, 120);
    auto d = DecodeJpeg(thumbnail());
    ASSERT_TRUE(d) << "top-down " << topDown;
    ExpectNear(d->at(80, 10), 255, 0, 0, 12, "top, top-down " + std::to_string(topDown));
    ExpectNear(d->at(80, 110), 0, 0, 255, 12, "bottom, top-down " + std::to_string(topDown));
  }
}

TEST_F(ThumbnailFixture, Yuy2AndRgb24SourcesOfThumbnailSizeGetAThumbnailToo) {
  std::vector<uint8_t> yuy2(160 * 120 * 2);
  // The Y samples alternate 235 and 16 column by column, with neutral chroma.
  for (size_t i = 0; i < yuy2.size(); i += 4) {
    yuy2[i] = 235;      // Y0
    yuy2[i + 1] = 128;  // U
    yuy2[i + 2] = 16;   // Y1
    yuy2[i + 3] = 128;  // V
  }
  writeOne(movie(), type(SourceLayout::YUY2, 160, 120), yuy2.data());
  EXPECT_EQ(calls->format, PixelFormat::YUY2);
  auto d = DecodeJpeg(thumbnail());
  ASSERT_TRUE(d);
  EXPECT_EQ(d->width, 160);

  std::vector<uint8_t> rgb24(160 * 120 * 3);
  // Only the middle byte is set, and it is green in both RGB and BGR byte order.
  for (size_t i = 0; i < rgb24.size(); i += 3) rgb24[i + 1] = 200;  // green
  // A negative height sets flip, and a flipped RGB source passes through the fake without
  // mirroring.
  writeOne(movie(), type(SourceLayout::RGB24, 160, -120), rgb24.data());
  EXPECT_EQ(calls->format, PixelFormat::RGB24) << "a 3-byte picture is read as such";
  d = DecodeJpeg(thumbnail());
  ASSERT_TRUE(d);
  ExpectNear(d->at(80, 60), 0, 200, 0, 3, "green");
}

TEST_F(ThumbnailFixture, FailingSetupOrDestinationLeavesNoFile) {
  std::vector<uint8_t> frame = Yv12Frame(160, 120, 100, 128, 128);
  // The directory is missing, so writing fails and the directory must not be created.
  writeOne(dir.file("missing/clip.mp4"), type(SourceLayout::YV12, 160, 120), frame.data());
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
  std::vector<uint8_t> yuy2(320 * 240 * 2);
  // 320 x 240 YUY2 needs scaling, which the fake refuses, so prepare fails and the converter is
  // destroyed.
  writeOne(movie(), type(SourceLayout::YUY2, 320, 240), yuy2.data());  // the fake refuses
  EXPECT_TRUE(calls->destroyed);
  EXPECT_FALSE(std::filesystem::exists(thumbnail()));
  EXPECT_EQ(WriteJpeg(dir.file("missing/x.THM"), std::vector<uint8_t>(kThumbnailRgbBytes).data()),
            -1);
}

TEST_F(ThumbnailFixture, FullDiskAbandonsTheThumbnailAndTheProcessGoesOn) {
  std::vector<uint8_t> noise(160 * 120 * 3 / 2);
  // Deterministic noise, so the compressed picture needs more than the 6000-byte limit.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
  // A file-size limit makes the second buffer of compressed data fail as on a full disk.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // The default action of SIGXFSZ ends the process; ignored, a write past the limit fails with an
  // error instead.
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 6000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  writeOne(movie(), type(SourceLayout::YV12, 160, 120), noise.data());
  bool leftover = std::filesystem::exists(thumbnail());
  // The old limit and signal action return before any further check, so the second write and later
  // tests are not constrained.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(leftover) << "the partial thumbnail is removed";

  // An existing thumbnail is replaced by the next good one.
  writeOne(movie(), type(SourceLayout::YV12, 160, 120), noise.data());
  auto d = DecodeJpeg(thumbnail());
  ASSERT_TRUE(d);
  EXPECT_GT(std::filesystem::file_size(thumbnail()), 6000u)
      << "the picture needs more than the limit";
}

TEST(WriteJpegDevice, FullDeviceFailsWithoutRemovingIt) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP();
  std::vector<uint8_t> rgb(kThumbnailRgbBytes, 77);
  // /dev/full rejects every write, so WriteJpeg must return -1 and must not delete its
  // destination, here the device itself.
  EXPECT_EQ(WriteJpeg("/dev/full", rgb.data()), -1);
  EXPECT_TRUE(std::filesystem::exists("/dev/full"));
}

}  // namespace
}  // namespace qm
