#include "engine/letterbox.h"

namespace qm {

namespace {

bool InTable(int32_t index) {
  return index >= 0 && index < static_cast<int32_t>(kAspectRatioTable.size());
}

// Truncates toward zero, then keeps the bar total a multiple of 4 so that each of the two
// bars stays even (chroma planes are half size). Single precision throughout, like the
// aspect table: where the product lands next to a whole number, double precision would
// truncate to a different bar.
int BarTotal(float fraction, int32_t size) {
  const int total = static_cast<int>(fraction * static_cast<float>(size));
  return total & ~3;
}

}  // namespace

Margins ComputeLetterboxMargins(int32_t displayAspectRatio, int32_t sourceAspectRatio,
                                const VideoMediaType& sourceType, int32_t width, int32_t height) {
  Margins margins;
  if (!InTable(displayAspectRatio)) return margins;
  const bool pictureAspect = sourceType.hasPictureAspect();
  if (!pictureAspect && displayAspectRatio == sourceAspectRatio) return margins;

  AspectRatio source;
  if (pictureAspect) {
    if (sourceType.pictAspectX == 0 || sourceType.pictAspectY == 0) return margins;
    source = {static_cast<float>(sourceType.pictAspectX),
              static_cast<float>(sourceType.pictAspectY)};
  } else if (sourceAspectRatio == kSourceAspectAuto) {
    const int32_t w = sourceType.width < 0 ? -sourceType.width : sourceType.width;
    const int32_t h = sourceType.height < 0 ? -sourceType.height : sourceType.height;
    if (w == 0 || h == 0) return margins;
    source = {static_cast<float>(w), static_cast<float>(h)};
  } else {
    if (!InTable(sourceAspectRatio)) return margins;
    source = kAspectRatioTable[sourceAspectRatio];
  }
  const AspectRatio display = kAspectRatioTable[displayAspectRatio];
  const float a = display.height * source.width;
  const float b = display.width * source.height;

  const int horizontal = BarTotal(1.0f - a / b, width);
  const int vertical = BarTotal(1.0f - b / a, height);
  if (horizontal > 0) {
    margins.left = margins.right = horizontal / 2;
  } else if (vertical > 0) {
    margins.top = margins.bottom = vertical / 2;
  }
  return margins;
}

}  // namespace qm
