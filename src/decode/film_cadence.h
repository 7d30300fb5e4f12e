// Whether a 29.97 picture stream carries film: 23.976 pictures spread over its fields in
// the 3:2 pattern of telecine. Hard telecine weaves the film's fields into the stored
// pictures: in every five, two mix two film frames and two repeat a field of the picture
// before. Soft telecine stores the film's own pictures with flags that tell a player to
// show a field of every other one twice.
#pragma once

#include <string>
#include <vector>

#include "decode/ffmpeg_handles.h"
#include "decode/source_options.h"

namespace qm {

enum class FilmCadence { None, Hard, Soft };

// How one picture's two fields changed from the picture before it, and whether the decoder
// was told to show one of them twice.
struct FieldChange {
  double topChange = 0;  // mean absolute luma difference, 0..255
  double bottomChange = 0;
  bool repeatFlag = false;
};

// The luma changes of the two fields of `current` from `previous`: zero when the pictures
// differ in size or layout, or their samples cannot be read.
FieldChange MeasureFieldChange(const AVFrame* previous, const AVFrame* current);

// Weighs the field changes of a stream's first pictures, in order.
class CadenceJudge {
 public:
  void add(const FieldChange& change) { changes_.push_back(change); }
  // Enough pictures (or enough motion) seen to answer.
  bool settled() const;
  // Auto: Hard or Soft when the pattern is found in at least three quarters of what moves,
  // else None. On: the pattern is taken for granted (Soft when the flags say so). Off: None.
  FilmCadence verdict(InverseTelecineMode mode) const;

 private:
  int movingPictures() const;
  int cadencedRepeats() const;
  int repeatFlags() const;

  std::vector<FieldChange> changes_;
};

// Whether telecine can be in `stream` at all: 29.97 pictures a second, and stored as
// interlaced pictures or as MPEG-2 (whose flags carry soft telecine). `forced`: the user
// says it is film, and only the rate counts.
bool MayBeTelecined(const AVStream* stream, bool forced);

// Decodes the first pictures of stream `streamIndex` of the file at `path` (opened anew, so
// that the caller's reader stays where it is) and judges them. A file that cannot be read
// again gets the verdict of no pictures.
FilmCadence DetectFilmCadence(const std::string& path, int streamIndex, InverseTelecineMode mode,
                              const AVIOInterruptCB& interrupt);

}  // namespace qm
