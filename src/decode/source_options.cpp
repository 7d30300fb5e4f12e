/*
 * Reads the user's stream choices: a track number from plain digits, and whether a subtitles
 * choice names a file, by a slash or a subtitle extension.
 */
#include "decode/source_options.h"

#include <cctype>

namespace qm {

int TrackNumberOf(std::string_view text) {
  // At most six digits, so 999999 is the largest value and the int cannot overflow; leading zeros
  // pass, so "007" gives 7.
  if (text.empty() || text.size() > 6) return 0;
  int number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + (c - '0');
  }
  return number;
}

std::string SubtitleFileExtension(std::string_view path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string extension;
  for (char c : path.substr(dot + 1)) {
    extension.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return extension;
}

bool IsSubtitleFileChoice(std::string_view choice) {
  if (choice.find('/') != std::string_view::npos) return true;
  const std::string extension = SubtitleFileExtension(choice);
  return extension == "srt" || extension == "ass" || extension == "ssa" || extension == "vtt";
}

}  // namespace qm
