#include "engine/letterbox.h"

namespace qm {

namespace {

// Truncates toward zero, then keeps the bar total a multiple of 4 so that each of the two
// bars stays even (chroma planes are half size). Single precision throughout, like the
// aspect values: where the product lands next to a whole number, double precision would
// truncate to a different bar.
int BarTotal(float fraction, int32_t size) {
  const int total = static_cast<int>(fraction * static_cast<float>(size));
  return total & ~3;
}

}  // namespace

std::optional<AspectRatio> AspectRatioOf(AspectChoice choice) {
  switch (choice) {
    case AspectChoice::Ratio4x3:
      return AspectRatio{4.0f, 3.0f};
    case AspectChoice::Ratio16x9:
      return AspectRatio{16.0f, 9.0f};
    case AspectChoice::Ratio185x100:
      return AspectRatio{1.85f, 1.0f};
    case AspectChoice::Ratio235x100:
      return AspectRatio{2.35f, 1.0f};
    case AspectChoice::FromSource:
      break;
  }
  return std::nullopt;
}

Margins ComputeLetterboxMargins(AspectChoice displayAspect, AspectChoice sourceAspect,
                                const VideoMediaType& sourceType, int32_t width, int32_t height) {
  Margins margins;
  const std::optional<AspectRatio> display = AspectRatioOf(displayAspect);
  if (!display) return margins;
  const bool pictureAspect = sourceType.hasPictureAspect;
  if (!pictureAspect && displayAspect == sourceAspect) return margins;

  AspectRatio source;
  if (pictureAspect) {
    if (sourceType.pictAspectX == 0 || sourceType.pictAspectY == 0) return margins;
    source = {static_cast<float>(sourceType.pictAspectX),
              static_cast<float>(sourceType.pictAspectY)};
  } else if (sourceAspect == AspectChoice::FromSource) {
    const int32_t w = sourceType.width < 0 ? -sourceType.width : sourceType.width;
    const int32_t h = sourceType.height < 0 ? -sourceType.height : sourceType.height;
    if (w == 0 || h == 0) return margins;
    source = {static_cast<float>(w), static_cast<float>(h)};
  } else {
    const std::optional<AspectRatio> chosen = AspectRatioOf(sourceAspect);
    if (!chosen) return margins;
    source = *chosen;
  }
  const float a = display->height * source.width;
  const float b = display->width * source.height;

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
