#include "decode/inverse_telecine.h"

#include "decode/polling_input.h"

namespace qm {

FilmRestoration PlanInverseTelecine(const AVStream* stream, int streamIndex,
                                    const std::string& path, const SourceOptions& options,
                                    const AVIOInterruptCB& interrupt, std::string& note) {
  FilmRestoration film;
  const InverseTelecineMode mode = options.inverseTelecine;
  if (mode == InverseTelecineMode::Off) return film;
  const bool forced = mode == InverseTelecineMode::On;
  if (!MayBeTelecined(stream, forced)) {
    if (forced) note = "inverse telecine needs 29.97 pictures a second; the input's are kept";
    return film;
  }
  // A pipe cannot be read twice.
  if (NeedsPollingInput(path)) {
    if (forced) film.cadence = FilmCadence::Hard;
  } else {
    film.cadence = DetectFilmCadence(path, streamIndex, mode, interrupt);
  }
  const AVFieldOrder order = stream->codecpar->field_order;
  if (order == AV_FIELD_TT || order == AV_FIELD_TB) film.fieldOrder = "tff";
  if (order == AV_FIELD_BB || order == AV_FIELD_BT) film.fieldOrder = "bff";
  film.deinterlaceLeftovers = options.deinterlace != DeinterlaceMode::Never;
  return film;
}

std::vector<FilterStep> InverseTelecineSteps(const FilmRestoration& film) {
  if (film.cadence != FilmCadence::Hard) return {};
  std::vector<FilterStep> steps;
  // Matching by combing only at scene changes: matching by it everywhere takes a film
  // picture for a combed one now and then, and decimation then drops the wrong picture.
  // Pictures left combed are marked for the deinterlacer all the same.
  steps.push_back({"fieldmatch", std::string("order=") + film.fieldOrder + ":combmatch=sc"});
  if (film.deinterlaceLeftovers) {
    steps.push_back({"bwdif", "mode=send_frame:parity=auto:deint=interlaced"});
  }
  steps.push_back({"decimate", {}});
  return steps;
}

}  // namespace qm
