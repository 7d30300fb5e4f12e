// The title a movie carries in the PSP's video list, and the metadata written with it.
#pragma once

#include <string>
#include <string_view>

#include "mp4/movie_metadata.h"

namespace qm {

// The first of these that is not empty once fitted for the movie (FitMovieTitle): the
// title asked for, the source's own title tag, the input's file name without its
// extension.
std::string ChooseMovieTitle(std::string_view requestedTitle, std::string_view sourceTitle,
                             std::string_view inputPath);

// The clock of this computer as its user sees it.
LocalDateTime LocalTimeNow();

// The program name and version every movie names as its writer.
std::string WritingProgram();

// The title is UTF-8, exactly as the movie stores it.
MovieMetadata MovieMetadataFor(const std::string& title, const LocalDateTime& created);

}  // namespace qm
