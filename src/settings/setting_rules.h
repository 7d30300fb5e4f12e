// The checks the settings dialog makes on OK, as plain functions, so that the window and
// the command line accept and refuse exactly the same values with the same messages.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "settings/video_codec.h"

namespace qm {

// The refusals name the unit and the range the value must lie in.
inline constexpr const char* kBitrateRangeMessage =
    "The video bitrate must be between 50 and 768 kbit/s";
inline constexpr const char* kMpeg4BitrateRangeMessage =
    "The video bitrate must be between 50 and 2147483 kbit/s";
inline constexpr const char* kResolutionRangeMessage =
    "The resolution must be a width and a height such as 368x208, each rounded up to a "
    "multiple of 8, of at most 76800 pixels (320x240); or 480x272, the full screen of "
    "firmware 3.30 or later";

inline constexpr int32_t kMinTypedBitrateKbps = 50;
inline constexpr int32_t kMaxH264TypedBitrateKbps = 768;
// MPEG-4 has no upper bound of its own; this one keeps bits per second within 32 bits
// where the rate reaches the encoding library.
inline constexpr int32_t kMaxTypedBitrateKbps = 2147483;
inline constexpr int64_t kMaxPictureArea = 320 * 240;
// The PSP's full screen, which firmware 3.30 and later play; the only size allowed beyond
// kMaxPictureArea.
inline constexpr int32_t kFullScreenWidth = 480;
inline constexpr int32_t kFullScreenHeight = 272;

// The entries the dialog offers in its editable boxes; the first six video bitrates.
inline constexpr int kOfferedVideoBitrates = 6;
inline constexpr std::array<const char*, 6> kVideoBitrateLabels = {
    "256 kbps", "384 kbps", "512 kbps", "576 kbps", "640 kbps", "768 kbps"};
inline constexpr std::array<const char*, 6> kResolutionLabels = {"160x120", "320x144", "320x176",
                                                                 "320x240", "368x208", "480x272"};
inline constexpr int kDefaultVideoBitrateChoice = 2;  // "512 kbps", after a format change
inline constexpr int kDefaultResolutionChoice = 4;    // "368x208"
inline constexpr int kDefaultQualityChoice = 5;       // "Very High"

struct BitrateCheck {
  bool ok = false;
  std::string message;       // empty when ok
  int32_t videoBitrate = 0;  // as stored: an index below 50 or typed kbit/s
};

struct ResolutionCheck {
  bool ok = false;
  std::string message;
  int32_t width = 0;  // rounded up to a multiple of 8
  int32_t height = 0;
};

struct DialogCheck {
  bool ok = false;
  std::string message;  // of the first failed check
  int32_t videoBitrate = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// The refusal of a typed video bitrate for this codec: kBitrateRangeMessage for H.264.
const char* VideoBitrateRangeMessage(VideoCodec codec);

// The video bitrate in kbit/s that a stored value (a table index below 50, else typed
// kbit/s) stands for; 0 for an index outside the table.
int32_t VideoBitrateKbps(int32_t videoBitrate);

// A change of the video format keeps the video bitrate when the new format allows it;
// H.264 allows at most 768 kbit/s on the PSP, so a higher one becomes "768 kbps" and
// `message` says what was changed ("" when nothing was). Picture sizes are the same for
// both formats and never change.
struct FormatSwitch {
  int32_t videoBitrate = 0;  // as stored
  std::string message;
};
FormatSwitch AdaptVideoBitrateToCodec(int32_t videoBitrate, VideoCodec codec);

// True for a typed bitrate the dialog would store for this codec.
bool IsTypedBitrateAllowed(int64_t bitrateKbps, VideoCodec codec);
// Both sides positive multiples of 8 and an area of at most 320 x 240, or the full screen.
bool IsPictureSizeAllowed(int64_t width, int64_t height);

// The video bitrate box on OK. A selected list entry (0..5) is stored as its index; so is
// text equal to one of the offered entries. Other text is read as a typed number: blanks
// skipped, digits up to the first non-digit ("300 kbps" reads 300).
BitrateCheck CheckVideoBitrate(int listIndex, std::string_view text, VideoCodec codec);
BitrateCheck CheckVideoBitrateText(std::string_view text, VideoCodec codec);

// The resolution box on OK: "WxH", each side rounded up to a multiple of 8; refused when a
// side is missing, zero or negative or the area exceeds 320 x 240 (the full screen aside).
ResolutionCheck CheckResolutionText(std::string_view text);

// The subtitle charset: empty (the system language's code page) or a character set this
// system can read ("CP1251", "ISO-8859-15", "SHIFT_JIS"...), named in at most 32 letters,
// digits and "-_.:".
bool IsSubtitleCharsetAllowed(std::string_view charset);
inline constexpr size_t kMaxSubtitleCharsetLength = 32;

// Both typed values in the dialog's order: while the bitrate fails, the resolution is not
// looked at.
DialogCheck CheckDialogEntries(VideoCodec codec, int bitrateListIndex, std::string_view bitrateText,
                               std::string_view resolutionText);

}  // namespace qm
