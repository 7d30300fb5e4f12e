/*
 * Picks a movie's title from a chain of fallbacks, reads the local clock into a LocalDateTime, and
 * bundles the title, that time and the program's name into the metadata a movie is written with.
 */
#include "engine/movie_title.h"

#include <ctime>
#include <filesystem>

namespace qm {

std::string ChooseMovieTitle(std::string_view requestedTitle, std::string_view sourceTitle,
                             std::string_view inputPath) {
  for (std::string_view candidate : {requestedTitle, sourceTitle}) {
    std::string title = FitMovieTitle(candidate);
    if (!title.empty()) return title;
  }
  // Reached only when both earlier candidates fit to empty; stem() drops the folder and only the
  // last extension, so "/x/Film.part1.avi" is fitted from "Film.part1".
  return FitMovieTitle(std::filesystem::path(inputPath).stem().string());
}

LocalDateTime LocalTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  LocalDateTime result;
  // If the conversion fails, the result is returned as default-constructed.
  if (localtime_r(&now, &local) == nullptr) return result;
  // tm_year counts years since 1900 and tm_mon counts months from 0, hence the offsets.
  result.year = local.tm_year + 1900;
  result.month = local.tm_mon + 1;
  result.day = local.tm_mday;
  result.hour = local.tm_hour;
  result.minute = local.tm_min;
  // A leap second (60) is shown as the last second of its minute.
  result.second = local.tm_sec > 59 ? 59 : local.tm_sec;
  return result;
}

std::string WritingProgram() {
  // QM_VERSION must expand to a string literal, joined to the name by adjacent-literal
  // concatenation.
  return "Quillmarsh PSP Video Converter " QM_VERSION;
}

MovieMetadata MovieMetadataFor(const std::string& title, const LocalDateTime& created) {
  MovieMetadata metadata;
  metadata.title = title;
  metadata.created = created;
  metadata.writingProgram = WritingProgram();
  return metadata;
}

}  // namespace qm
