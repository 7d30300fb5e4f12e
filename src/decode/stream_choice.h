// Which audio and subtitle streams of a file the user's choices point at.
#pragma once

#include <string>
#include <string_view>

#include "decode/source_options.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace qm {

// True when two language codes name the same language: ISO 639-2 bibliographic and
// terminology codes and ISO 639-1 two-letter codes all match each other ("ger", "deu",
// "de"), without regard to case. Codes outside the table match only themselves.
bool SameLanguage(std::string_view a, std::string_view b);

// The stream's "language" tag; empty when it has none.
std::string_view StreamLanguage(const AVStream* stream);

struct StreamPick {
  int index = -1;    // stream index in the file; -1 = none
  std::string note;  // a choice that could not be met, said for the user
};

// The audio stream for `choice` (see SourceOptions::audioTrack). A language or number the
// file does not have falls back to `fallback` and says so in the note.
StreamPick PickAudioStream(const AVFormatContext* format, std::string_view choice, int fallback);

struct SubtitlePick {
  enum class Kind { None, Stream, File } kind = Kind::None;
  int index = -1;           // Stream: the stream index in the file
  int subtitleNumber = -1;  // Stream: 0-based among the file's subtitle streams
  bool forcedOnly = false;  // Stream: only its subpictures marked forced are shown
  std::string file;         // File: the subtitle file's path
  std::string note;
};

// The subtitles for `choice` (see SourceOptions::subtitles). Under "forced" without a
// track flagged forced, the subpicture track (DVD, Blu-ray) chosen among several is the
// one in `soundLanguage`, else the one flagged default, else the first.
SubtitlePick PickSubtitles(const AVFormatContext* format, std::string_view choice,
                           std::string_view soundLanguage = {});

}  // namespace qm
