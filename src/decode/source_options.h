// What the user chose about an input's streams and picture: which sound track, which
// subtitles go into the picture, and when fields are woven into whole frames.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "settings/movie_spec.h"

namespace qm {

struct SourceOptions {
  DeinterlaceMode deinterlace = DeinterlaceMode::Auto;
  InverseTelecineMode inverseTelecine = InverseTelecineMode::Auto;
  // Empty: the track flagged default, else the first. Digits: that audio track, counted
  // from 1. Anything else: a language code ("fre", "fra" and "fr" are the same language).
  std::string audioTrack;
  // "off"; "forced": a subtitle track flagged forced, if there is one, else the subpictures
  // a DVD or Blu-ray track marks as forced (of the track in the sound's language, else the
  // one flagged default, else the first); a language code or a subtitle track number
  // counted from 1 (every event of that track); or the path of a .srt/.ass/.ssa/.vtt file.
  std::string subtitles = "forced";
  // The code page of subtitle text that is neither UTF-8 nor UTF-16 ("CP1251",
  // "ISO-8859-15"...); empty: the one of the system's language.
  std::string subtitleCharset;
};

// The 1-based number in `text`, or 0 when it is not a plain positive number.
int TrackNumberOf(std::string_view text);

// The part of `path` after its last dot, in lower case; empty when there is no dot.
std::string SubtitleFileExtension(std::string_view path);

// Whether a subtitles choice names a subtitle file rather than a language or a track.
bool IsSubtitleFileChoice(std::string_view choice);

}  // namespace qm
