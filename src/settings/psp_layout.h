// Where the PSP's video player looks for movies, and the names it accepts:
//   MOUNT/MP_ROOT/100MNV01/M4Vnnnnn.MP4 (+ .THM)  MPEG-4 Part 2
//   MOUNT/MP_ROOT/100ANV01/MAQnnnnn.MP4 (+ .THM)  H.264
// The output folder mirrors the two codec folders, so that its movies can be copied over
// as they are. Every other part of the program takes these names from here.
#pragma once

#include <string>

#include "settings/video_codec.h"

namespace qm {

// The top folder of the stick's videos.
inline constexpr const char* kPspRootFolder = "MP_ROOT";
// Movie numbers have five digits: 00001 to 99999.
inline constexpr int kPspFirstMovieNumber = 1;
inline constexpr int kPspLastMovieNumber = 99999;

// "100MNV01" for MPEG-4, "100ANV01" for H.264.
const char* PspFolderName(VideoCodec codec);

// "M4V00012.MP4" for MPEG-4, "MAQ00012.MP4" for H.264; `number` is kept within the
// five digits the player reads.
std::string PspMovieName(VideoCodec codec, int number);

// The thumbnail beside a movie: the path with the extension of its last component replaced
// by ".THM", or ".THM" appended when that component has none ("/out/clip.mp4" gives
// "/out/clip.THM", "/out/my.movies/clip" gives "/out/my.movies/clip.THM").
std::string ThumbnailPathOf(const std::string& moviePath);

}  // namespace qm
