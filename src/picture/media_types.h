// Decoded picture and sound formats shared by the media source, the frame converter,
// the encoders and the thumbnail writer.
#pragma once

#include <cstdint>

namespace qm {

// Layout code of a decoded or converted picture.
enum class PixelFormat : int32_t {
  YV12 = 0,   // planar 4:2:0: Y plane, then V, then U, each tightly packed
  YUY2 = 1,   // packed 4:2:2: Y0 U Y1 V
  RGB32 = 2,  // B, G, R, X per pixel
  RGB24 = 3,  // B, G, R per pixel
};

// The layout of the source's decoded pictures.
enum class SourceLayout : int32_t { YV12, YUY2, RGB32, RGB24, Other };

struct VideoMediaType {
  SourceLayout layout = SourceLayout::YV12;
  int32_t width = 0;               // in pixels
  int32_t height = 0;              // in rows; negative = a top-down RGB picture
  int64_t avgTimePerFrameHns = 0;  // 100-ns units, 0 when unknown
  // The stream states the shape of its whole picture (pictAspectX:pictAspectY), which
  // frames anamorphic pictures; otherwise the picture is taken as square pixels.
  bool hasPictureAspect = false;
  uint32_t pictAspectX = 0;
  uint32_t pictAspectY = 0;
};

// How one sample of decoded sound is stored: the layouts FFmpeg's decoders hand out.
enum class SampleFormat : int32_t { U8, S16, S32, S64, Float, Double };

constexpr int32_t BytesPerSampleOf(SampleFormat format) {
  switch (format) {
    case SampleFormat::U8:
      return 1;
    case SampleFormat::S16:
      return 2;
    case SampleFormat::S32:
    case SampleFormat::Float:
      return 4;
    case SampleFormat::S64:
    case SampleFormat::Double:
      return 8;
  }
  return 0;
}

// Decoded sound as the decoder gives it. Packed: the channels of one instant side by side.
// Planar: each channel's samples together, channel c of an n-frame block at byte
// c * n * bytesPerSample.
struct AudioFormat {
  SampleFormat sampleFormat = SampleFormat::S16;
  bool planar = false;
  int32_t channels = 0;
  int32_t sampleRateHz = 0;
  // Speaker positions, one bit each (FFmpeg's native channel bits: front left = 0x1 ...);
  // 0 when the stream names none.
  uint64_t channelMask = 0;

  int32_t bytesPerSample() const { return BytesPerSampleOf(sampleFormat); }
  // Bytes of one sample of every channel.
  int32_t frameBytes() const { return channels * bytesPerSample(); }
  bool operator==(const AudioFormat&) const = default;
};

// The mapping every consumer uses: anything but YV12, YUY2 and RGB24 is taken as RGB32.
constexpr PixelFormat PixelFormatOf(SourceLayout layout) {
  switch (layout) {
    case SourceLayout::YV12:
      return PixelFormat::YV12;
    case SourceLayout::YUY2:
      return PixelFormat::YUY2;
    case SourceLayout::RGB24:
      return PixelFormat::RGB24;
    default:
      return PixelFormat::RGB32;
  }
}

// Row stride in bytes of a tightly packed picture (for YV12: of the luma plane).
constexpr int64_t RowStrideOf(PixelFormat format, int64_t width) {
  switch (format) {
    case PixelFormat::YV12:
      return width;
    case PixelFormat::YUY2:
      return 2 * width;
    case PixelFormat::RGB32:
      return 4 * width;
    case PixelFormat::RGB24:
      return 3 * width;
  }
  return 0;
}

// Bytes of one tightly packed frame, in 64 bits so that untrusted sizes cannot overflow.
constexpr int64_t FrameSizeOf(PixelFormat format, int64_t width, int64_t height) {
  if (format == PixelFormat::YV12) return width * height * 3 / 2;
  return RowStrideOf(format, width) * height;
}

}  // namespace qm
