#include "ui/typed_value_checks.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>

namespace qm {
namespace {

constexpr int64_t kMaxArea = 320 * 240;
// Larger values saturate: they are refused anyway, and must not overflow on the way.
constexpr int64_t kSaturation = int64_t{1} << 40;

// Reads an optionally signed decimal number like scanf's %d: blanks first, then the sign,
// then at least one digit. Returns false (pos unchanged) when there is no number.
bool ReadInt(const std::string& text, size_t& pos, int64_t& value) {
  size_t i = pos;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  int64_t number = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    number = std::min(kSaturation, number * 10 + (text[i] - '0'));
    ++i;
  }
  value = negative ? -number : number;
  pos = i;
  return true;
}

}  // namespace

std::optional<int> CheckTypedBitrate(const std::string& text, int format) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  int64_t kbps = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    kbps = std::min(kSaturation, kbps * 10 + (text[i] - '0'));
  }
  if (kbps < 50) return std::nullopt;
  if (format == 0 && kbps > 768) return std::nullopt;
  if (kbps * 1000 > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int>(kbps);
}

std::optional<Resolution> CheckResolutionText(const std::string& fullText) {
  const std::string text = fullText.substr(0, 31);
  size_t pos = 0;
  int64_t width = -1;
  int64_t height = -1;
  if (ReadInt(text, pos, width) && pos < text.size() && text[pos] == 'x') {
    ++pos;
    if (!ReadInt(text, pos, height)) height = -1;
  }
  // A missing or negative number is refused outright; the area test alone would let a
  // negative pair through.
  if (width < 0 || height < 0) return std::nullopt;
  width = (width + 7) & ~int64_t{7};
  height = (height + 7) & ~int64_t{7};
  // Either side alone above the limit is refused before multiplying, so that saturated
  // numbers cannot overflow.
  if (width == 0 || height == 0 || width > kMaxArea || height > kMaxArea) return std::nullopt;
  if (width * height > kMaxArea) return std::nullopt;
  return Resolution{static_cast<int>(width), static_cast<int>(height)};
}

}  // namespace qm
