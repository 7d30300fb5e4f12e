// Times for the pictures that come out of inverse telecine, on the film's own grid.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/rational.h>
}

namespace qm {

class FilmClock {
 public:
  // `timeBase`: of the times given and returned; `filmRate`: the film's pictures a second.
  FilmClock(AVRational timeBase, AVRational filmRate);

  // `counted`: the picture's time as the filters count it, evenly spaced; `own`: the time
  // of the stored picture it came from (either may be AV_NOPTS_VALUE). Returns the place
  // on the film's grid, which starts at the first picture, nearest to the counted time.
  // Where the count has lost step with the pictures' own times (pictures missing from the
  // input, a clock that jumped) it is moved by whole film pictures to meet them again.
  // Rounded up: a picture is never stamped before its place.
  int64_t place(int64_t counted, int64_t own);

 private:
  double period_;  // one film picture, in the time base
  bool started_ = false;
  int64_t anchor_ = 0;
  double shift_ = 0;  // from the counted times to the pictures' own
};

}  // namespace qm
