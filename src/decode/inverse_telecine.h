// Film brought back from telecine: the 23.976 pictures of a film that a 29.97 interlaced
// stream spreads over its fields, each shown once.
#pragma once

#include <string>
#include <vector>

#include "decode/film_cadence.h"
#include "decode/filter_step.h"
#include "decode/source_options.h"

namespace qm {

inline constexpr AVRational kFilmRate{24000, 1001};

struct FilmRestoration {
  FilmCadence cadence = FilmCadence::None;
  // The stream's field order for the field matching: "tff", "bff" or "auto" (each picture's
  // own flag).
  const char* fieldOrder = "auto";
  // Pictures whose fields match no neighbour's (video laid over film, a cut in the
  // pattern) are deinterlaced, unless the user turned deinterlacing off.
  bool deinterlaceLeftovers = true;
};

// What the pictures of stream `streamIndex` of the file at `path` need under the user's
// choice; a file that is not read from a path of its own (a pipe) is never scanned. A
// choice of "on" that cannot be met is said in `note`.
FilmRestoration PlanInverseTelecine(const AVStream* stream, int streamIndex,
                                    const std::string& path, const SourceOptions& options,
                                    const AVIOInterruptCB& interrupt, std::string& note);

// The filters that weave each film picture from its fields and drop the fifth picture that
// repeats one: field matching, the deinterlacing of what is left combed, decimation. None
// for soft telecine, whose stored pictures are the film's already.
std::vector<FilterStep> InverseTelecineSteps(const FilmRestoration& film);

}  // namespace qm
