#include "picture/scaling_frame_converter.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "picture/xvid_colour.h"
#include "picture/xvid_global.h"

namespace qm {

namespace {

constexpr uint8_t kBlackY = 16;
// Padding wider than this share of the working side repeats the picture's edge instead of
// being black (321 gives 324: 3 columns, black; 1 gives 4: 3 columns, the picture's colour).
constexpr int kEdgePaddingShare = 16;
constexpr uint8_t kBlackChroma = 128;

std::unique_ptr<uint8_t[]> AllocateBytes(int64_t bytes) {
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]);
}

bool IsValidFormat(PixelFormat format) {
  const int code = static_cast<int>(format);
  return code >= 0 && code <= 3;
}

}  // namespace

ScalingFrameConverter::Yv12Layout ScalingFrameConverter::layoutOf(int64_t width, int64_t height) {
  // Chroma planes of (W/2) x (H/2), V first: for even sizes V at W*H and U at W*H*5/4.
  Yv12Layout layout;
  layout.chromaW = width / 2;
  layout.chromaH = height / 2;
  layout.vOffset = width * height;
  layout.uOffset = layout.vOffset + layout.chromaW * layout.chromaH;
  return layout;
}

void ScalingFrameConverter::reset() {
  flipped_.reset();
  padded_.reset();
  converted_.reset();
  output_.reset();
  resizer_.reset();
  configured_ = false;
  convertedPlanes_ = {};
  outputImage_ = {};
  outW_ = outH_ = workW_ = workH_ = srcW_ = srcH_ = 0;
  inputFormat_ = PixelFormat::YV12;
  frameBytes_ = 0;
  needColour_ = needScale_ = needPad_ = needFlip_ = flip_ = false;
  repeatEdgeX_ = repeatEdgeY_ = false;
}

int ScalingFrameConverter::setup(const ConversionGeometry& geometry) {
  reset();
  const int srcWidth = geometry.sourceWidth;
  const int srcHeight = geometry.sourceHeight;
  const PixelFormat inputFormat = geometry.sourceFormat;
  const int outWidth = geometry.outputWidth;
  const int outHeight = geometry.outputHeight;
  const bool flip = geometry.flip;
  const int top = geometry.bars.top;
  const int bottom = geometry.bars.bottom;
  const int left = geometry.bars.left;
  const int right = geometry.bars.right;
  if (!IsValidFormat(inputFormat)) return -1;
  auto sideOk = [](int side) { return side >= 1 && side <= kMaxSide; };
  if (!sideOk(srcWidth) || !sideOk(srcHeight) || !sideOk(outWidth) || !sideOk(outHeight)) return -1;
  if (top < 0 || bottom < 0 || left < 0 || right < 0) return -1;
  if ((top | bottom | left | right) & 1) return -1;
  if (int64_t{outWidth} - left - right <= 0 || int64_t{outHeight} - top - bottom <= 0) return -1;

  EnsureXvidInitialised();

  const bool yuv = inputFormat == PixelFormat::YV12 || inputFormat == PixelFormat::YUY2;
  needFlip_ = yuv ? flip : !flip;
  needPad_ = (srcWidth & 1) || (srcHeight & 1);
  // The source hands odd-sized pictures over in a packed layout; 4:2:0 chroma cannot
  // describe them.
  if (needPad_ && inputFormat == PixelFormat::YV12) return -1;
  workW_ = needPad_ ? (srcWidth + 3) & ~3 : srcWidth;
  workH_ = needPad_ ? (srcHeight + 3) & ~3 : srcHeight;
  const bool packed = inputFormat == PixelFormat::RGB32 || inputFormat == PixelFormat::RGB24;
  repeatEdgeX_ = packed && (workW_ - srcWidth) * kEdgePaddingShare > workW_;
  repeatEdgeY_ = packed && (workH_ - srcHeight) * kEdgePaddingShare > workH_;
  srcW_ = srcWidth;
  srcH_ = srcHeight;
  outW_ = outWidth;
  outH_ = outHeight;
  inputFormat_ = inputFormat;
  flip_ = flip;

  const int64_t srcFrameBytes = FrameSizeOf(inputFormat, srcWidth, srcHeight);
  if (top == 0 && bottom == 0 && left == 0 && right == 0 && srcWidth == outWidth &&
      srcHeight == outHeight) {
    // The picture already has the output size: handed on in its own layout, turned upright.
    needScale_ = false;
    frameBytes_ = srcFrameBytes;
    if (needFlip_) {
      if (srcFrameBytes > kMaxBufferBytes) return -1;
      flipped_ = AllocateBytes(srcFrameBytes);
      if (!flipped_) return -1;
    }
    configured_ = true;
    return static_cast<int>(inputFormat);
  }

  needScale_ = true;
  needColour_ = inputFormat != PixelFormat::YV12;
  const int64_t paddedBytes = needPad_ ? FrameSizeOf(inputFormat, workW_, workH_) : 0;
  const int64_t convertedBytes = needColour_ ? int64_t{3} * workW_ * workH_ / 2 : 0;
  const int64_t outputBytes = int64_t{3} * outWidth * outHeight / 2;
  if (paddedBytes > kMaxBufferBytes || convertedBytes > kMaxBufferBytes ||
      outputBytes > kMaxBufferBytes)
    return -1;

  // Only the picture is scaled, not the padding that rounds its size up for the colour
  // conversion: the padding would otherwise stretch it and darken its far edges. A side
  // of one pixel is scaled with its padding, which then repeats the picture's edge.
  const int scaledW = srcWidth >= 2 ? srcWidth : workW_;
  const int scaledH = srcHeight >= 2 ? srcHeight : workH_;
  resizer_ = Resizer::create(outWidth, outHeight, scaledW, scaledH, top, bottom, left, right);
  if (!resizer_) return -1;

  if (needPad_) {
    padded_ = AllocateBytes(paddedBytes);
    if (!padded_) return -1;
    fillPaddingOnce();
  }
  if (needColour_) {
    converted_ = AllocateBytes(convertedBytes);
    if (!converted_) return -1;
    const Yv12Layout layout = layoutOf(workW_, workH_);
    convertedPlanes_.plane[0] = converted_.get();
    convertedPlanes_.plane[1] = converted_.get() + layout.vOffset;
    convertedPlanes_.plane[2] = converted_.get() + layout.uOffset;
    convertedPlanes_.stride[0] = workW_;
    convertedPlanes_.stride[1] = convertedPlanes_.stride[2] = workW_ / 2;
  }

  output_ = AllocateBytes(outputBytes);
  if (!output_) return -1;
  // Frames only ever write the inner rectangle, so the bars painted here stay for the file.
  const Yv12Layout outLayout = layoutOf(outWidth, outHeight);
  std::memset(output_.get(), kBlackY, static_cast<size_t>(outLayout.vOffset));
  std::memset(output_.get() + outLayout.vOffset, kBlackChroma,
              static_cast<size_t>(outputBytes - outLayout.vOffset));
  outputImage_.plane[0] = output_.get();
  outputImage_.plane[1] = output_.get() + outLayout.vOffset;
  outputImage_.plane[2] = output_.get() + outLayout.uOffset;
  outputImage_.stride[0] = outWidth;
  outputImage_.stride[1] = outputImage_.stride[2] = outWidth / 2;
  frameBytes_ = outputBytes;
  configured_ = true;
  return static_cast<int>(PixelFormat::YV12);
}

// The padding around the picture is the same for every frame; only the picture is copied
// per frame.
void ScalingFrameConverter::fillPaddingOnce() {
  uint8_t* p = padded_.get();
  switch (inputFormat_) {
    case PixelFormat::RGB32:
    case PixelFormat::RGB24:
      std::memset(p, 0, static_cast<size_t>(FrameSizeOf(inputFormat_, workW_, workH_)));
      break;
    case PixelFormat::YUY2: {
      const int64_t bytes = FrameSizeOf(inputFormat_, workW_, workH_);
      for (int64_t k = 0; k < bytes; k += 2) {
        p[k] = kBlackY;
        p[k + 1] = kBlackChroma;
      }
      break;
    }
    case PixelFormat::YV12:
      break;  // never padded
  }
}

void ScalingFrameConverter::flipInto(uint8_t* dst, const uint8_t* frame, int stride) const {
  const int64_t w = srcW_, h = srcH_;
  if (inputFormat_ != PixelFormat::YV12) {
    const int64_t rowBytes = RowStrideOf(inputFormat_, w);
    for (int64_t r = 0; r < h; ++r)
      std::memcpy(dst + (h - 1 - r) * rowBytes, frame + r * stride, static_cast<size_t>(rowBytes));
    return;
  }
  for (int64_t r = 0; r < h; ++r)
    std::memcpy(dst + (h - 1 - r) * w, frame + r * w, static_cast<size_t>(w));
  const Yv12Layout layout = layoutOf(w, h);
  for (const int64_t offset : {layout.vOffset, layout.uOffset}) {
    for (int64_t i = 0; i < layout.chromaH; ++i) {
      std::memcpy(dst + offset + (layout.chromaH - 1 - i) * layout.chromaW,
                  frame + offset + i * layout.chromaW, static_cast<size_t>(layout.chromaW));
    }
  }
}

// Copies the picture into the top-left of the padded buffer, turning it upright on the way.
void ScalingFrameConverter::padPacked(const uint8_t* frame, int stride) const {
  const int64_t rowBytes = RowStrideOf(inputFormat_, srcW_);
  const int64_t paddedStride = RowStrideOf(inputFormat_, workW_);
  for (int64_t r = 0; r < srcH_; ++r) {
    const int64_t to = needFlip_ ? srcH_ - 1 - r : r;
    std::memcpy(padded_.get() + to * paddedStride, frame + r * stride,
                static_cast<size_t>(rowBytes));
  }
  if (repeatEdgeX_) {
    const int64_t pixelBytes = RowStrideOf(inputFormat_, 1);
    for (int64_t r = 0; r < srcH_; ++r) {
      uint8_t* row = padded_.get() + r * paddedStride;
      for (int64_t x = srcW_; x < workW_; ++x)
        std::memcpy(row + x * pixelBytes, row + (srcW_ - 1) * pixelBytes,
                    static_cast<size_t>(pixelBytes));
    }
  }
  if (repeatEdgeY_) {
    const uint8_t* lastRow = padded_.get() + (srcH_ - 1) * paddedStride;
    for (int64_t r = srcH_; r < workH_; ++r)
      std::memcpy(padded_.get() + r * paddedStride, lastRow, static_cast<size_t>(paddedStride));
  }
}

int ScalingFrameConverter::convert(const uint8_t* frame, int stride, const uint8_t*& out) {
  if (!configured_ || frame == nullptr) {
    out = nullptr;
    return 0;
  }
  // Rows are tightly packed by every caller; a shorter stride cannot describe the picture.
  const int64_t tightStride = RowStrideOf(inputFormat_, srcW_);
  const int64_t rowStride = stride >= tightStride ? stride : tightStride;

  if (!needScale_) {
    if (needFlip_) {
      flipInto(flipped_.get(), frame, static_cast<int>(rowStride));
      out = flipped_.get();
    } else {
      out = frame;
    }
    return static_cast<int>(frameBytes_);
  }

  ConstPlanarImage source;
  if (!needColour_) {
    // A YV12 frame is read tightly packed whatever stride came with it; turning it upright
    // is a matter of reading its rows from the bottom.
    const Yv12Layout layout = layoutOf(srcW_, srcH_);
    const int64_t offsets[3] = {0, layout.vOffset, layout.uOffset};
    const int64_t widths[3] = {srcW_, layout.chromaW, layout.chromaW};
    const int64_t heights[3] = {srcH_, layout.chromaH, layout.chromaH};
    for (int k = 0; k < 3; ++k) {
      source.plane[k] = frame + offsets[k];
      source.stride[k] = widths[k];
      if (needFlip_) {
        source.plane[k] += (heights[k] - 1) * widths[k];
        source.stride[k] = -widths[k];
      }
    }
  } else {
    const uint8_t* packed = frame;
    int64_t packedStride = rowStride;
    bool readBottomUp = needFlip_;
    if (needPad_) {
      padPacked(frame, static_cast<int>(rowStride));
      packed = padded_.get();
      packedStride = RowStrideOf(inputFormat_, workW_);
      readBottomUp = false;
    }
    // Reading bottom-up gives the same bytes as converting a flipped copy.
    XvidPackedToPlanar(inputFormat_, packed, static_cast<int>(packedStride), workW_, workH_,
                       convertedPlanes_.plane[0], convertedPlanes_.plane[2],
                       convertedPlanes_.plane[1], workW_, workW_ / 2, readBottomUp);
    for (int k = 0; k < 3; ++k) {
      source.plane[k] = convertedPlanes_.plane[k];
      source.stride[k] = convertedPlanes_.stride[k];
    }
  }
  resizer_->scale(outputImage_, source);
  out = output_.get();
  return static_cast<int>(frameBytes_);
}

}  // namespace qm
