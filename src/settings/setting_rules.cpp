/*
 * Checks and converts what the user types or picks for the video bitrate, the picture size and the
 * subtitle charset. A stored videoBitrate is either an index into the offered list (below
 * kMinTypedBitrateKbps) or a typed rate in kbit/s, and VideoBitrateKbps, AdaptVideoBitrateToCodec
 * and the bitrate checks all keep that split. Numbers are read from leading blanks and digits,
 * with growth stopped at kSaturation so a long digit string cannot overflow. CheckDialogEntries
 * runs the bitrate check, then the resolution check, and reports the first failure.
 */
#include "settings/setting_rules.h"

#include <iconv.h>

#include <cctype>

#include "settings/conversion_settings.h"

namespace qm {
namespace {

constexpr size_t kResolutionTextMax = 31;  // the dialog's box holds 31 characters
// Digits beyond this cannot make a valid value any more; stop growing the number there.
constexpr int64_t kSaturation = int64_t{1} << 40;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Reads "[blanks][sign]digits" from text at pos; false when there are no digits.
bool ReadSignedInt(std::string_view text, size_t& pos, int64_t& value) {
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  // A sign with no digit after it, as in "-x", reads as no number and leaves value as it was.
  if (pos >= text.size() || !IsDigit(text[pos])) return false;
  int64_t magnitude = 0;
  for (; pos < text.size() && IsDigit(text[pos]); ++pos) {
    // Once magnitude reaches 2^40, further digits are still consumed but ignored, so the result
    // stays far inside int64 and fails every range check.
    if (magnitude < kSaturation) magnitude = magnitude * 10 + (text[pos] - '0');
  }
  value = negative ? -magnitude : magnitude;
  return true;
}

int64_t RoundUpTo8(int64_t v) {
  // Adds 7 and clears the low three bits: 250 gives 256, 256 stays 256, and the -1 of an unread
  // side gives 0.
  return (v + 7) & ~int64_t{7};
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

const char* VideoBitrateRangeMessage(VideoCodec codec) {
  return codec == VideoCodec::H264 ? kBitrateRangeMessage : kMpeg4BitrateRangeMessage;
}

// A negative index or one past the end of the table gives 0.
int32_t VideoBitrateKbps(int32_t videoBitrate) {
  if (videoBitrate >= kMinTypedBitrateKbps) return videoBitrate;
  if (videoBitrate < 0 || videoBitrate >= static_cast<int32_t>(kVideoBitrateTable.size())) return 0;
  return kVideoBitrateTable[static_cast<size_t>(videoBitrate)];
}

FormatSwitch AdaptVideoBitrateToCodec(int32_t videoBitrate, VideoCodec codec) {
  FormatSwitch result;
  result.videoBitrate = videoBitrate;
  const int32_t kbps = VideoBitrateKbps(videoBitrate);
  // Only H.264 has the lower cap; for MPEG-4 the bitrate is returned unchanged with no message.
  if (codec == VideoCodec::H264 && kbps > kMaxH264TypedBitrateKbps) {
    result.videoBitrate = kOfferedVideoBitrates - 1;  // "768 kbps"
    result.message = "The video bitrate of " + std::to_string(kbps) +
                     " kbit/s is more than H.264 allows on the PSP: it is now " +
                     std::to_string(kMaxH264TypedBitrateKbps) + " kbit/s.";
  }
  return result;
}

bool IsTypedBitrateAllowed(int64_t bitrateKbps, VideoCodec codec) {
  if (bitrateKbps < kMinTypedBitrateKbps || bitrateKbps > kMaxTypedBitrateKbps) return false;
  return codec != VideoCodec::H264 || bitrateKbps <= kMaxH264TypedBitrateKbps;
}

bool IsPictureSizeAllowed(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0 || width % 8 != 0 || height % 8 != 0) return false;
  // The full screen 480 x 272 is accepted before the area test, whatever that test would say.
  if (width == kFullScreenWidth && height == kFullScreenHeight) return true;
  return width <= kMaxPictureArea && height <= kMaxPictureArea && width * height <= kMaxPictureArea;
}

BitrateCheck CheckVideoBitrateText(std::string_view text, VideoCodec codec) {
  BitrateCheck result;
  const std::string_view trimmed = TrimBlanks(text);
  // An exact label match on the trimmed text comes first, so a list entry's own text gives its
  // index rather than a typed rate.
  for (int i = 0; i < kOfferedVideoBitrates; ++i) {
    if (trimmed == kVideoBitrateLabels[static_cast<size_t>(i)]) {
      result.ok = true;
      result.videoBitrate = i;
      return result;
    }
  }
  // No sign is read here: "-500" reads as 0 and is refused, while trailing text is ignored, so
  // "1500 kbps" reads as 1500.
  size_t pos = 0;
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  int64_t kbps = 0;  // no digits at all reads as 0, which is refused below
  for (; pos < text.size() && IsDigit(text[pos]); ++pos) {
    if (kbps < kSaturation) kbps = kbps * 10 + (text[pos] - '0');
  }
  if (!IsTypedBitrateAllowed(kbps, codec)) {
    result.message = VideoBitrateRangeMessage(codec);
    return result;
  }
  result.ok = true;
  result.videoBitrate = static_cast<int32_t>(kbps);
  return result;
}

BitrateCheck CheckVideoBitrate(int listIndex, std::string_view text, VideoCodec codec) {
  // A valid list selection wins and the typed text is not read at all.
  if (listIndex >= 0 && listIndex < kOfferedVideoBitrates) {
    BitrateCheck result;
    result.ok = true;
    result.videoBitrate = listIndex;
    return result;
  }
  return CheckVideoBitrateText(text, codec);
}

ResolutionCheck CheckResolutionText(std::string_view text) {
  ResolutionCheck result;
  text = text.substr(0, kResolutionTextMax);
  // Read like "%dx%d": a side that cannot be read is -1.
  int64_t width = -1;
  int64_t height = -1;
  size_t pos = 0;
  // Anything but x or X after the width, or nothing at all, leaves height at -1, so "480" alone is
  // refused.
  if (ReadSignedInt(text, pos, width) && pos < text.size() &&
      (text[pos] == 'x' || text[pos] == 'X')) {
    ++pos;
    if (!ReadSignedInt(text, pos, height)) height = -1;
  }
  // For example "250x140" becomes 256 x 144, and an unread side of -1 becomes 0 and fails the size
  // test.
  width = RoundUpTo8(width);
  height = RoundUpTo8(height);
  // Besides the area test, both sides must be positive: two negative sides would make a
  // positive area that the conversion cannot use.
  if (!IsPictureSizeAllowed(width, height)) {
    result.message = kResolutionRangeMessage;
    return result;
  }
  result.ok = true;
  result.width = static_cast<int32_t>(width);
  result.height = static_cast<int32_t>(height);
  return result;
}

DialogCheck CheckDialogEntries(VideoCodec codec, int bitrateListIndex, std::string_view bitrateText,
                               std::string_view resolutionText) {
  DialogCheck result;
  // The bitrate is checked before the resolution, so only the first failing entry's message is
  // returned.
  const BitrateCheck bitrate = CheckVideoBitrate(bitrateListIndex, bitrateText, codec);
  if (!bitrate.ok) {
    result.message = bitrate.message;
    return result;
  }
  const ResolutionCheck resolution = CheckResolutionText(resolutionText);
  if (!resolution.ok) {
    result.message = resolution.message;
    return result;
  }
  result.ok = true;
  result.videoBitrate = bitrate.videoBitrate;
  result.width = resolution.width;
  result.height = resolution.height;
  return result;
}

bool IsSubtitleCharsetAllowed(std::string_view charset) {
  // An empty name is accepted without asking iconv.
  if (charset.empty()) return true;
  if (charset.size() > kMaxSubtitleCharsetLength) return false;
  // Only letters, digits and "-_.:" may reach iconv_open, and at most kMaxSubtitleCharsetLength
  // bytes of them.
  for (char c : charset) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.' &&
        c != ':') {
      return false;
    }
  }
  // The name must be one iconv converts to UTF-8, as the subtitles are read.
  const iconv_t converter = iconv_open("UTF-8", std::string(charset).c_str());
  // iconv_open returns (iconv_t)-1 for a pair it cannot convert; the converter is opened only as a
  // test and closed at once.
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(converter);
  return true;
}

}  // namespace qm
