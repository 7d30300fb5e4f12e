// The two values the settings dialog lets the user type: the video bitrate and the
// resolution. Pure functions, so the rules can be checked without a dialog.
#pragma once

#include <optional>
#include <string>

namespace qm {

// The text's leading number (blanks skipped, reading stops at the first non-digit: "300
// kbps" reads 300). Accepted from 50 up, at most 768 for H.264 (format 0); also refused
// when the rate in bit/s would not fit a 32-bit encoder field.
std::optional<int> CheckTypedBitrate(const std::string& text, int format);

struct Resolution {
  int width = 0;
  int height = 0;
};

// "WIDTHxHEIGHT" (at most 31 characters are read). Each number is rounded up to a multiple
// of 8; refused when a number is missing or negative, or when the area is 0 or above
// 320 x 240.
std::optional<Resolution> CheckResolutionText(const std::string& text);

}  // namespace qm
