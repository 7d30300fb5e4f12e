// FFmpeg's words for one of its error codes, for messages to the user.
#pragma once

#include <string>

extern "C" {
#include <libavutil/error.h>
}

namespace qm {

inline std::string AvErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// For a log: the words and the code itself ("Invalid data found when processing input
// (error -1094995529)").
inline std::string AvErrorDetail(int code) {
  return AvErrorText(code) + " (error " + std::to_string(code) + ")";
}

}  // namespace qm
