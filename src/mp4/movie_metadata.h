// The movie-level description the PSP's video list shows: the title, when the movie was
// made and by which program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

class OutputBuffer;

// A moment as the user's own clock showed it (no time zone is stored).
struct LocalDateTime {
  int32_t year = 1970;
  int32_t month = 1;  // 1..12
  int32_t day = 1;    // 1..31
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
};

struct MovieMetadata {
  std::string title;           // UTF-8
  LocalDateTime created;       // the conversion's local time
  std::string writingProgram;  // name and version, UTF-8
};

// The PSP shows no more of a title than this; longer ones are cut at a whole character.
inline constexpr size_t kMaxTitleCodePoints = 60;

// The title as the movie stores it: valid UTF-8 (malformed bytes become U+FFFD), control
// characters as spaces, no blanks at either end, at most kMaxTitleCodePoints characters.
std::string FitMovieTitle(std::string_view utf8);

// UTF-16 big-endian; characters beyond the Basic Multilingual Plane become surrogate
// pairs, malformed UTF-8 bytes U+FFFD.
std::vector<uint8_t> Utf16BigEndian(std::string_view utf8);

// "YYYY/MM/DD hh:mm:ss"; a field outside its range is clamped into it.
std::string DateText(const LocalDateTime& time);

// The movie-level "uuid" atom with its "MTDT" entries: title, date, writing program and
// the constant binary entry PSP movies carry.
void WriteMovieMetadata(OutputBuffer& out, const MovieMetadata& metadata);

}  // namespace qm
