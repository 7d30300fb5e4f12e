// Film pictures stamped on the film's own grid.
#include "decode/film_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

extern "C" {
#include <libavutil/avutil.h>
}

namespace qm {
namespace {

constexpr AVRational kMpegTicks{1, 90000};
constexpr AVRational kFilm{24000, 1001};
constexpr double kFilmTicks = 3753.75;  // one film picture at 90 kHz

// The grid place of film picture n after `start`, rounded up.
int64_t GridPlace(int64_t start, int n) {
  return start + static_cast<int64_t>(std::ceil(n * kFilmTicks - 1e-6));
}

TEST(FilmClock, SoftTelecinePicturesLandOnTheFilmGrid) {
  // Stored pictures of three and two fields, stamped by the fields: 1.5 and 1 frame of 29.97.
  FilmClock clock(kMpegTicks, kFilm);
  const int64_t start = 50487;
  int64_t fields = 0;
  for (int n = 0; n < 40; ++n) {
    const int64_t own = start + fields * 3003 / 2;
    fields += n % 2 == 0 ? 3 : 2;
    EXPECT_EQ(clock.place(own, own), GridPlace(start, n)) << "picture " << n;
  }
}

TEST(FilmClock, CountedTimesStayWhileTheyKeepStepWithThePicturesOwn) {
  FilmClock clock(kMpegTicks, kFilm);
  const int64_t start = 3003;
  // The kept copy of a film frame is its first whole stored picture: up to 0.8 of a film
  // picture after its film time, varying within the cycle.
  const double offsets[] = {0, 0.4, 0.2, 0.8, 0.6};
  for (int n = 0; n < 50; ++n) {
    const int64_t counted = start + static_cast<int64_t>(n * kFilmTicks);
    const int64_t own = start + static_cast<int64_t>((n + offsets[n % 5]) * kFilmTicks);
    EXPECT_EQ(clock.place(counted, own), GridPlace(start, n)) << "picture " << n;
  }
}

TEST(FilmClock, MissingStoredPicturesMoveTheCountByWholeFilmPictures) {
  FilmClock clock(kMpegTicks, kFilm);
  // Ten stored pictures (eight film pictures) missing after the twentieth: the count goes
  // on evenly, the pictures' own times jump.
  for (int n = 0; n < 40; ++n) {
    const int64_t counted = static_cast<int64_t>(n * kFilmTicks);
    const int64_t own = counted + (n >= 20 ? 30030 : 0);
    EXPECT_EQ(clock.place(counted, own), GridPlace(0, n >= 20 ? n + 8 : n)) << "picture " << n;
  }
}

TEST(FilmClock, TimesItCannotPlaceStayAsTheyAre) {
  FilmClock clock(kMpegTicks, kFilm);
  EXPECT_EQ(clock.place(AV_NOPTS_VALUE, AV_NOPTS_VALUE), AV_NOPTS_VALUE);
  EXPECT_EQ(clock.place(AV_NOPTS_VALUE, 7508), 7508) << "the own time when nothing was counted";
  EXPECT_EQ(clock.place(11262, AV_NOPTS_VALUE), 11262);
  const int64_t wild = INT64_MAX / 2;
  EXPECT_EQ(clock.place(wild, AV_NOPTS_VALUE), wild) << "beyond any film, no overflow";
}

}  // namespace
}  // namespace qm
