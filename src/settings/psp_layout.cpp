/*
 * Turns a codec and a movie number into the PSP's folder and file names, and a movie path into its
 * thumbnail's path.
 */
#include "settings/psp_layout.h"

#include <algorithm>
#include <cstdio>

namespace qm {

const char* PspFolderName(VideoCodec codec) {
  return codec == VideoCodec::Mpeg4 ? "100MNV01" : "100ANV01";
}

std::string PspMovieName(VideoCodec codec, int number) {
  // Out-of-range numbers are pinned to the ends: 0 gives 00001 and 123456 gives 99999, so the name
  // always fits the 16-byte buffer.
  const int shown = std::clamp(number, kPspFirstMovieNumber, kPspLastMovieNumber);
  char name[16];
  std::snprintf(name, sizeof name, codec == VideoCodec::Mpeg4 ? "M4V%05d.MP4" : "MAQ%05d.MP4",
                shown);
  return name;
}

std::string ThumbnailPathOf(const std::string& moviePath) {
  const size_t slash = moviePath.find_last_of('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = moviePath.find_last_of('.');
  if (dot == std::string::npos || dot < nameStart) return moviePath + ".THM";
  return moviePath.substr(0, dot) + ".THM";
}

}  // namespace qm
