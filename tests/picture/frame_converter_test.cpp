/*
 * Checks ScalingFrameConverter from setup to output bytes. setup takes a source size and format,
 * an output size, optional bars and a flip flag, and returns a negative value on refusal, 0 when
 * the result is YV12, or a packed format's own value when a same-size frame passes through
 * unscaled. convert then takes a frame and its row stride, points out at the result and returns
 * its byte count. Scaled results are compared byte for byte with ExpectedFromPacked, which runs
 * XvidPackedToPlanar and the reference Resizer kernel directly. Other cases check plane order, row
 * direction, padding of odd sizes and refusals.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "picture/scaling_frame_converter.h"
#include "picture/xvid_colour.h"
#include "resizer_test_util.h"

namespace qm {
namespace {

using testing::Yv12Buffer;

// A deterministic filler: each byte mixes its index, its 640-byte block and the seed, so
// neighbouring rows differ and calls with different seeds differ.
std::vector<uint8_t> Pattern(size_t bytes, unsigned seed) {
  std::vector<uint8_t> v(bytes);
  for (size_t k = 0; k < bytes; ++k)
    v[k] = static_cast<uint8_t>((k * 7 + (k / 640) * 3 + seed) & 255);
  return v;
}

// What the converter must produce for a packed picture: XviD's conversion at the working
// size, then the reference resizer from the top-left scaledW x scaledH (0: all of it) into a
// picture painted black.
Yv12Buffer ExpectedFromPacked(PixelFormat format, const uint8_t* packed, int stride, int w, int h,
                              bool bottomUp, int outW, int outH, int top, int bottom, int left,
                              int right, int scaledW = 0, int scaledH = 0) {
  Yv12Buffer planar(w, h);
  PlanarImage p = planar.image();
  EXPECT_TRUE(XvidPackedToPlanar(format, packed, stride, w, h, p.plane[0], p.plane[2], p.plane[1],
                                 w, w / 2, bottomUp));
  Yv12Buffer out(outW, outH);
  // Luma 16 and chroma 128 are the black the converter leaves in bars; for 368x208 the first 76544
  // bytes get 16 and the remaining 38272 get 128.
  std::memset(out.bytes.data(), 16, static_cast<size_t>(outW) * outH);
  std::memset(out.bytes.data() + static_cast<size_t>(outW) * outH, 128,
              out.bytes.size() - static_cast<size_t>(outW) * outH);
  // A zero scaledW or scaledH makes the whole working picture the resizer's source on that axis.
  auto resizer = Resizer::create(outW, outH, scaledW > 0 ? scaledW : w, scaledH > 0 ? scaledH : h,
                                 top, bottom, left, right);
  EXPECT_TRUE(resizer);
  resizer->scale(out.image(), planar.constImage(), ResizerKernel::Reference);
  return out;
}

TEST(FrameConverterTest, Yv12OfOutputSizePassesThroughTheCallersFrame) {
  ScalingFrameConverter conv;
  ASSERT_EQ(conv.setup({.sourceWidth = 320,
                        .sourceHeight = 240,
                        .sourceFormat = PixelFormat::YV12,
                        .outputWidth = 320,
                        .outputHeight = 240}),
            0);
  const std::vector<uint8_t> frame = Pattern(115200, 1);
  const uint8_t* out = nullptr;
  // A same-size YV12 frame needs no work: convert hands back the caller's own pointer and reports
  // 320 * 240 * 3 / 2 = 115200 bytes.
  EXPECT_EQ(conv.convert(frame.data(), 320, out), 115200);
  EXPECT_EQ(out, frame.data());
}

TEST(FrameConverterTest, Rgb32OfOutputSizePassesThroughMirrored) {
  ScalingFrameConverter conv;
  // 2 is RGB32's own format value; FlipCombinations expects the same value for every pass-through.
  ASSERT_EQ(conv.setup({.sourceWidth = 320,
                        .sourceHeight = 240,
                        .sourceFormat = PixelFormat::RGB32,
                        .outputWidth = 320,
                        .outputHeight = 240}),
            2);
  const std::vector<uint8_t> frame = Pattern(307200, 2);
  const uint8_t* out = nullptr;
  ASSERT_EQ(conv.convert(frame.data(), 1280, out), 307200);
  // RGB32 rows arrive bottom-up, so even pass-through copies into the converter's own buffer with
  // the rows reversed: output row r is input row 239 - r, 1280 bytes each.
  ASSERT_NE(out, frame.data());
  for (int r = 0; r < 240; ++r)
    ASSERT_EQ(std::memcmp(out + r * 1280, frame.data() + (239 - r) * 1280, 1280), 0) << r;
}

TEST(FrameConverterTest, Yuy2IntoPillarBoxedOutput) {
  // YUY2 640x480 with luma on even bytes and chroma on odd ones, both varied by row and column so
  // that a wrong tap or offset changes the result.
  std::vector<uint8_t> frame(640 * 480 * 2);
  for (int r = 0; r < 480; ++r)
    for (int x = 0; x < 640; ++x) {
      frame[(r * 640 + x) * 2] = static_cast<uint8_t>(16 + (x + r) % 220);
      frame[(r * 640 + x) * 2 + 1] = static_cast<uint8_t>(x % 2 ? 90 + r % 60 : 160 - x % 50);
    }
  ScalingFrameConverter conv;
  // Bars are {top, bottom, left, right}: 46 columns on each side leave a 276x208 picture inside
  // the 368x208 output.
  ASSERT_EQ(conv.setup({.sourceWidth = 640,
                        .sourceHeight = 480,
                        .sourceFormat = PixelFormat::YUY2,
                        .outputWidth = 368,
                        .outputHeight = 208,
                        .bars = {0, 0, 46, 46}}),
            0);
  const uint8_t* out = nullptr;
  // 368 * 208 luma plus two 184x104 chroma planes: 76544 + 2 * 19136 = 114816 bytes.
  ASSERT_EQ(conv.convert(frame.data(), 1280, out), 114816);

  for (int r = 0; r < 208; ++r)
    for (int x : {0, 45, 322, 367}) ASSERT_EQ(out[r * 368 + x], 16) << r << "," << x;
  // Chroma bars are half as wide, 23 columns, so 0..22 and 161..183; the two chroma planes start
  // at 76544 and 76544 + 19136.
  for (int plane = 0; plane < 2; ++plane)
    for (int r = 0; r < 104; ++r)
      for (int x : {0, 22, 161, 183}) ASSERT_EQ(out[76544 + plane * 19136 + r * 184 + x], 128);

  const Yv12Buffer expected = ExpectedFromPacked(PixelFormat::YUY2, frame.data(), 1280, 640, 480,
                                                 false, 368, 208, 0, 0, 46, 46);
  ASSERT_EQ(std::vector<uint8_t>(out, out + 114816), expected.bytes);

  // A caller's wider rows are read at its stride.
  std::vector<uint8_t> wide(480 * 1296, 0);
  // The 16 bytes past each row stay zero; output must still match the tightly packed frame
  // exactly.
  for (int r = 0; r < 480; ++r) std::memcpy(&wide[r * 1296], &frame[r * 1280], 1280);
  ASSERT_EQ(conv.convert(wide.data(), 1296, out), 114816);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 114816), expected.bytes);
}

// The padding that rounds an odd size up for the colour conversion is not scaled in: the
// picture keeps its shape and its edges their brightness.
TEST(FrameConverterTest, OddRgb32ScalesOnlyThePicture) {
  // RGB32 321x241 with zero alpha and every colour byte between 180 and 249, so any black padding
  // scaled in would darken an edge.
  std::vector<uint8_t> frame(321 * 241 * 4);
  for (size_t k = 0; k < frame.size(); ++k)
    frame[k] = static_cast<uint8_t>(k % 4 == 3 ? 0 : 180 + (k / 4) % 70);
  ScalingFrameConverter conv;
  ASSERT_EQ(conv.setup({.sourceWidth = 321,
                        .sourceHeight = 241,
                        .sourceFormat = PixelFormat::RGB32,
                        .outputWidth = 320,
                        .outputHeight = 240}),
            0);
  // For this source the working size is 324x244, larger than the picture on both axes.
  EXPECT_EQ(conv.workWidth(), 324);
  EXPECT_EQ(conv.workHeight(), 244);
  const uint8_t* out = nullptr;
  ASSERT_EQ(conv.convert(frame.data(), 321 * 4, out), 115200);

  // Bottom-up rows turned upright, three black columns and rows added.
  std::vector<uint8_t> padded(324 * 244 * 4, 0);
  for (int r = 0; r < 241; ++r)
    std::memcpy(&padded[(240 - r) * 324 * 4], &frame[r * 321 * 4], 321 * 4);
  // The last two arguments make only the top-left 321x241 of the padded picture the resizer's
  // source, so the zero padding never reaches the output.
  const Yv12Buffer expected = ExpectedFromPacked(PixelFormat::RGB32, padded.data(), 324 * 4, 324,
                                                 244, false, 320, 240, 0, 0, 0, 0, 321, 241);
  ASSERT_EQ(std::vector<uint8_t>(out, out + 115200), expected.bytes);
  // The bottom row and right column must stay above 140; padding pulled in would drag them towards
  // black.
  EXPECT_GT(out[239 * 320 + 100], 140);  // no black rows pulled in
  EXPECT_GT(out[120 * 320 + 319], 140);
}

// A picture of a pixel or three would be mostly black padding: its own edge fills the
// padding instead, so the whole output has the picture's colour.
TEST(FrameConverterTest, TinyOddPicturesFillTheOutputWithTheirColour) {
  struct Size {
    int width, height;
  };
  // Each size has at least one odd side, and 1x1 has no neighbours at all.
  for (const Size size : {Size{1, 1}, Size{3, 1}, Size{1, 5}}) {
    // Pure red, top-down rows in memory order B, G, R, X.
    std::vector<uint8_t> frame(static_cast<size_t>(size.width) * size.height * 4);
    for (size_t k = 0; k < frame.size(); k += 4) frame[k + 2] = 255;
    ScalingFrameConverter conv;
    ASSERT_EQ(conv.setup({.sourceWidth = size.width,
                          .sourceHeight = size.height,
                          .sourceFormat = PixelFormat::RGB32,
                          .outputWidth = 32,
                          .outputHeight = 16}),
              0);
    const uint8_t* out = nullptr;
    // 32x16 YV12 is 512 luma bytes plus two 16x8 chroma planes: 768 bytes.
    ASSERT_EQ(conv.convert(frame.data(), size.width * 4, out), 32 * 16 * 3 / 2);
    // Red in video-range YV12: Y 82, V 240, U 90 (within rounding).
    for (int k = 0; k < 32 * 16; ++k)
      ASSERT_NEAR(out[k], 82, 2) << size.width << "x" << size.height;
    // V follows luma at offset 512, and U follows V at 512 + 128.
    for (int k = 0; k < 16 * 8; ++k) {
      ASSERT_NEAR(out[32 * 16 + k], 240, 2) << "V";
      ASSERT_NEAR(out[32 * 16 + 16 * 8 + k], 90, 2) << "U";
    }
  }
}

// Odd packed 4:2:2 pictures are scaled like odd RGB ones: the padding stays out of the
// picture. 4:2:0 chroma cannot describe an odd size: such a picture is refused, not guessed
// at.
TEST(FrameConverterTest, OddYuvPicturesArePaddedOrRefused) {
  std::vector<uint8_t> yuy2;
  for (int k = 0; k < 321 * 241; ++k)
    yuy2.insert(yuy2.end(), {100, uint8_t(k % 321 % 2 ? 200 : 60)});
  ScalingFrameConverter conv;
  ASSERT_EQ(conv.setup({.sourceWidth = 321,
                        .sourceHeight = 241,
                        .sourceFormat = PixelFormat::YUY2,
                        .outputWidth = 320,
                        .outputHeight = 240}),
            0);
  EXPECT_EQ(conv.workWidth(), 324);
  const uint8_t* out = nullptr;
  ASSERT_EQ(conv.convert(yuy2.data(), static_cast<int>(RowStrideOf(PixelFormat::YUY2, 321)), out),
            115200);
  // Uniform luma must stay exactly 100 at the centre, in the last column and in the last row.
  EXPECT_EQ(out[120 * 320 + 160], 100);
  EXPECT_EQ(out[120 * 320 + 319], 100);  // no black columns pulled in
  EXPECT_EQ(out[239 * 320 + 160], 100);  // nor rows
  // The V plane starts at 76800 = 320 * 240 and must hold 200; U starts at 96000 and must hold 60.
  EXPECT_EQ(out[76800 + 60 * 160 + 80], 200);
  EXPECT_EQ(out[96000 + 60 * 160 + 80], 60);

  // 321 makes both sides odd, 320 only the height, and setup must fail for YV12 in both cases.
  for (const int width : {321, 320}) {
    ScalingFrameConverter planar;
    EXPECT_LT(planar.setup({.sourceWidth = width,
                            .sourceHeight = 241,
                            .sourceFormat = PixelFormat::YV12,
                            .outputWidth = 320,
                            .outputHeight = 240}),
              0);
  }
}

// Memory rows [0, h/2) bright, the rest dark; reports whether a picture's first memory row
// is bright.
std::vector<uint8_t> HalfBrightFrame(PixelFormat f, int w, int h) {
  // The whole frame starts at 128, so chroma bytes and the YV12 chroma planes stay neutral.
  std::vector<uint8_t> v(static_cast<size_t>(FrameSizeOf(f, w, h)), 128);
  const int64_t stride = RowStrideOf(f, w);
  // The loop covers h rows of RowStrideOf bytes: rows below h/2 get 220 and the rest get 20.
  for (int r = 0; r < h; ++r) {
    const uint8_t level = r < h / 2 ? 220 : 20;
    for (int64_t b = 0; b < stride; ++b) {
      // In YUY2 only even bytes are luma; for RGB every byte gets the level, so all channels
      // agree.
      const bool luma = f == PixelFormat::YV12 || (f == PixelFormat::YUY2 ? b % 2 == 0 : true);
      if (luma) v[static_cast<size_t>(r * stride + b)] = level;
    }
  }
  return v;
}

TEST(FrameConverterTest, FlipCombinations) {
  struct Case {
    PixelFormat format;
    int w, h, outW, outH;
  };
  const Case cases[] = {
      {PixelFormat::YV12, 64, 48, 32, 24},  {PixelFormat::YV12, 64, 48, 64, 48},
      {PixelFormat::YUY2, 64, 48, 32, 24},  {PixelFormat::YUY2, 64, 48, 64, 48},
      {PixelFormat::YUY2, 65, 47, 32, 24},  {PixelFormat::RGB32, 64, 48, 32, 24},
      {PixelFormat::RGB32, 64, 48, 64, 48}, {PixelFormat::RGB32, 65, 47, 32, 24},
      {PixelFormat::RGB24, 64, 48, 32, 24}, {PixelFormat::RGB24, 64, 48, 64, 48},
      {PixelFormat::RGB24, 65, 47, 32, 24},
  };
  for (const Case& c : cases) {
    for (bool flip : {false, true}) {
      const std::vector<uint8_t> frame = HalfBrightFrame(c.format, c.w, c.h);
      ScalingFrameConverter conv;
      const int result = conv.setup({.sourceWidth = c.w,
                                     .sourceHeight = c.h,
                                     .sourceFormat = c.format,
                                     .outputWidth = c.outW,
                                     .outputHeight = c.outH,
                                     .flip = flip});
      // Only matching sizes pass through; setup then returns the format's own value and the output
      // keeps that format.
      const bool passThrough = c.w == c.outW && c.h == c.outH;
      ASSERT_EQ(result, passThrough ? static_cast<int>(c.format) : 0);
      const uint8_t* out = nullptr;
      const int bytes =
          conv.convert(frame.data(), static_cast<int>(RowStrideOf(c.format, c.w)), out);
      ASSERT_GT(bytes, 0);
      const bool yuv = c.format == PixelFormat::YV12 || c.format == PixelFormat::YUY2;
      // YUV frames are stored top-down, so only flip mirrors them; RGB frames are bottom-up, so
      // they come out mirrored unless flip is set.
      const bool mirrored = yuv ? flip : !flip;
      const PixelFormat outFormat = passThrough ? c.format : PixelFormat::YV12;
      // This is the offset of the last output row's first byte in whichever format comes out; for
      // 32x24 YV12 it is 23 * 32 = 736.
      const int outLast = (c.outH - 1) * static_cast<int>(RowStrideOf(outFormat, c.outW));
      // Each check needs one bright end and one dark end, so a uniformly grey output fails both.
      const bool firstBright = out[0] > 128 && out[outLast] < 128;
      const bool lastBright = out[0] < 128 && out[outLast] > 128;
      EXPECT_TRUE(mirrored ? lastBright : firstBright)
          << "format " << static_cast<int>(c.format) << " " << c.w << "x" << c.h << " flip "
          << flip;
    }
  }
}

TEST(FrameConverterTest, ThumbnailSizePlaneOffsets) {
  std::vector<uint8_t> frame(720 * 480 * 3 / 2);
  // 720x480 YV12: 345600 luma bytes, then a 360x240 V plane of 86400 bytes, then U from 432000.
  std::fill_n(frame.begin(), 345600, 100);
  std::fill_n(frame.begin() + 345600, 86400, 200);  // V
  std::fill_n(frame.begin() + 432000, 86400, 60);   // U
  ScalingFrameConverter conv;
  ASSERT_EQ(conv.setup({.sourceWidth = 720,
                        .sourceHeight = 480,
                        .sourceFormat = PixelFormat::YV12,
                        .outputWidth = 160,
                        .outputHeight = 120}),
            0);
  const uint8_t* out = nullptr;
  // 160x120 YV12: luma in 0..19199, V in 19200..23999 and U in 24000..28799; flat planes must stay
  // exactly flat and keep their order.
  ASSERT_EQ(conv.convert(frame.data(), 720, out), 28800);
  for (int k = 0; k < 28800; ++k) ASSERT_EQ(out[k], k < 19200 ? 100 : (k < 24000 ? 200 : 60)) << k;
}

// Colour conversion: B, G, R byte order and V before U in the result.
TEST(FrameConverterTest, PackedColoursLandInTheirPlanes) {
  struct Case {
    PixelFormat format;
    std::vector<uint8_t> pixel;
    int y, v, u;
  };
  // {0, 0, 255, 0} is pure red in RGB32's B, G, R, X order, {255, 0, 0} is pure blue in RGB24, and
  // the YUY2 group Y U Y V carries luma 70, U 60 and V 200.
  const Case cases[] = {
      {PixelFormat::RGB32, {0, 0, 255, 0}, 82, 240, 90},
      {PixelFormat::RGB24, {255, 0, 0}, 41, 110, 240},
      {PixelFormat::YUY2, {70, 60, 70, 200}, 70, 200, 60},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> frame;
    // Repeating the pixel over 64 * 48 * 4 bytes gives at least a full frame in every format.
    for (int k = 0; k < 64 * 48 * 4 / static_cast<int>(c.pixel.size()); ++k)
      frame.insert(frame.end(), c.pixel.begin(), c.pixel.end());
    ScalingFrameConverter conv;
    ASSERT_EQ(conv.setup({.sourceWidth = 64,
                          .sourceHeight = 48,
                          .sourceFormat = c.format,
                          .outputWidth = 32,
                          .outputHeight = 24}),
              0);
    const uint8_t* out = nullptr;
    // 32x24 YV12 is 768 + 192 + 192 = 1152 bytes; offsets 300, 768 + 100 and 960 + 100 fall in
    // luma, V and U.
    ASSERT_EQ(conv.convert(frame.data(), static_cast<int>(RowStrideOf(c.format, 64)), out), 1152);
    EXPECT_NEAR(out[300], c.y, 1) << static_cast<int>(c.format);
    EXPECT_NEAR(out[768 + 100], c.v, 1) << static_cast<int>(c.format);
    EXPECT_NEAR(out[960 + 100], c.u, 1) << static_cast<int>(c.format);
  }
}

TEST(FrameConverterTest, RefusesSizesItCannotServe) {
  struct Case {
    int srcW, srcH, format, outW, outH, top, bottom, left, right;
  };
  // Refused: zero or negative source sides, a source width of 16385 or height of 1 << 30, a zero
  // or 16385 output side, bars that fill the whole width or height, bars of -2 or 3, and format
  // values 7 and -1.
  const Case cases[] = {
      {0, 240, 0, 320, 240, 0, 0, 0, 0},       {320, 0, 0, 320, 240, 0, 0, 0, 0},
      {-320, 240, 2, 320, 240, 0, 0, 0, 0},    {320, -240, 2, 320, 240, 0, 0, 0, 0},
      {16385, 240, 1, 320, 240, 0, 0, 0, 0},   {320, 1 << 30, 2, 320, 240, 0, 0, 0, 0},
      {320, 240, 0, 0, 240, 0, 0, 0, 0},       {320, 240, 0, 320, 16385, 0, 0, 0, 0},
      {320, 240, 0, 320, 240, 0, 0, 160, 160}, {320, 240, 0, 320, 240, 120, 120, 0, 0},
      {320, 240, 0, 320, 240, -2, -2, 0, 0},   {320, 240, 0, 320, 240, 0, 0, 3, 3},
      {320, 240, 7, 160, 120, 0, 0, 0, 0},     {320, 240, -1, 320, 240, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    ScalingFrameConverter conv;
    EXPECT_LT(conv.setup({.sourceWidth = c.srcW,
                          .sourceHeight = c.srcH,
                          .sourceFormat = static_cast<PixelFormat>(c.format),
                          .outputWidth = c.outW,
                          .outputHeight = c.outH,
                          .bars = {c.top, c.bottom, c.left, c.right}}),
              0)
        << c.srcW << "x" << c.srcH << " -> " << c.outW << "x" << c.outH;
    // out starts non-null, so the next check shows that convert cleared it.
    const uint8_t* out = reinterpret_cast<const uint8_t*>(&c);
    // After a refused setup, convert returns 0 bytes and sets out to nullptr whatever frame it is
    // given.
    EXPECT_EQ(conv.convert(reinterpret_cast<const uint8_t*>(&c), 0, out), 0);
    EXPECT_EQ(out, nullptr);
  }
}

}  // namespace
}  // namespace qm
