// Telling telecined film from video by how the fields of the first pictures change.
#include "decode/film_cadence.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace qm {
namespace {

// Field changes of a stream: 'F' pictures of hard-telecined film starting at `phase` of
// its cycle, 'V' moving video, 'S' a still picture, 'N' a picture that moved in one field
// only by chance, 'R' a soft-telecine picture flagged to repeat a field, 'P' one that is not.
std::vector<FieldChange> Pictures(const std::string& kinds, int phase = 0) {
  std::vector<FieldChange> changes;
  int film = phase;
  for (char kind : kinds) {
    FieldChange c;
    switch (kind) {
      case 'F': {
        // In each cycle of five, one picture repeats its top field and another (two later)
        // its bottom field; the others change in both.
        const int place = film++ % 5;
        c.topChange = place == 1 ? 0.3 : 6;
        c.bottomChange = place == 3 ? 0.3 : 6;
        break;
      }
      case 'V':
        c.topChange = 6;
        c.bottomChange = 6;
        break;
      case 'S':
        c.topChange = 0.2;
        c.bottomChange = 0.2;
        break;
      case 'N':
        c.topChange = 0.4;
        c.bottomChange = 5;
        break;
      case 'R':
        c.repeatFlag = true;
        c.topChange = c.bottomChange = 4;
        break;
      case 'P':
        c.topChange = c.bottomChange = 4;
        break;
    }
    changes.push_back(c);
  }
  return changes;
}

std::string Times(char kind, int count) {
  return std::string(static_cast<size_t>(count), kind);
}

std::string Repeated(const std::string& kinds, int count) {
  std::string all;
  for (int i = 0; i < count; ++i) all += kinds;
  return all;
}

struct JudgeCase {
  const char* name;
  std::string kinds;
  InverseTelecineMode mode;
  FilmCadence verdict;
};

TEST(CadenceJudge, FindsThePatternWhereMostOfTheMotionIsFilm) {
  using enum InverseTelecineMode;
  const JudgeCase cases[] = {
      {"hard telecine", Times('F', 200), Auto, FilmCadence::Hard},
      {"soft telecine", Repeated("RP", 30), Auto, FilmCadence::Soft},
      {"video", Times('V', 300), Auto, FilmCadence::None},
      {"still pictures", Times('S', 300), Auto, FilmCadence::None},
      {"film with a still opening", Times('S', 200) + Times('F', 100), Auto, FilmCadence::Hard},
      {"film with a fifth of video", Times('F', 160) + Times('V', 40), Auto, FilmCadence::Hard},
      {"half film, half video", Times('F', 100) + Times('V', 100), Auto, FilmCadence::None},
      {"fields that move alone out of step", Repeated("VVN", 100), Auto, FilmCadence::None},
      {"too little to tell", Times('F', 20), Auto, FilmCadence::None},
      {"on, without the pattern", Times('V', 100), On, FilmCadence::Hard},
      {"on, with flags", Repeated("RP", 20), On, FilmCadence::Soft},
      {"off", Times('F', 200), Off, FilmCadence::None},
  };
  for (const JudgeCase& c : cases) {
    for (int phase = 0; phase < 5; ++phase) {
      CadenceJudge judge;
      for (const FieldChange& change : Pictures(c.kinds, phase)) judge.add(change);
      EXPECT_EQ(judge.verdict(c.mode), c.verdict) << c.name << ", phase " << phase;
    }
  }
}

TEST(CadenceJudge, SettlesOnceEnoughIsSeen) {
  CadenceJudge still;
  for (const FieldChange& c : Pictures(Times('S', 899))) still.add(c);
  EXPECT_FALSE(still.settled());
  still.add(Pictures("S")[0]);
  EXPECT_TRUE(still.settled()) << "30 s of still pictures";

  CadenceJudge film;
  for (const FieldChange& c : Pictures(Times('F', 149))) film.add(c);
  EXPECT_FALSE(film.settled());
  for (const FieldChange& c : Pictures(Times('F', 10), 4)) film.add(c);
  EXPECT_TRUE(film.settled()) << "clearly film after 150 moving pictures";

  CadenceJudge video;
  for (const FieldChange& c : Pictures(Times('S', 100) + Times('V', 44))) video.add(c);
  EXPECT_FALSE(video.settled());
  video.add(Pictures("V")[0]);
  EXPECT_TRUE(video.settled()) << "no repeat at all in 45 moving pictures: video";

  CadenceJudge mixed;
  for (const FieldChange& c : Pictures(Times('F', 80) + Times('V', 80))) mixed.add(c);
  EXPECT_FALSE(mixed.settled()) << "a mix near the line needs more";
}

// A grey picture whose rows of one parity are brightened by `step` (top field: even rows).
FramePtr Picture(AVPixelFormat format, int width, int height, int topStep, int bottomStep) {
  FramePtr frame(av_frame_alloc());
  frame->format = format;
  frame->width = width;
  frame->height = height;
  EXPECT_GE(av_frame_get_buffer(frame.get(), 0), 0);
  const bool wide = format == AV_PIX_FMT_YUV420P10LE;
  for (int y = 0; y < height; ++y) {
    const int value = 100 + (y % 2 == 0 ? topStep : bottomStep);
    for (int x = 0; x < width; ++x) {
      uint8_t* row = frame->data[0] + y * frame->linesize[0];
      if (wide) {
        const uint16_t sample = static_cast<uint16_t>(value << 2);
        std::memcpy(row + 2 * x, &sample, 2);
      } else {
        row[x] = static_cast<uint8_t>(value);
      }
    }
  }
  return frame;
}

TEST(FieldChange, MeasuresEachFieldOnItsOwn) {
  for (AVPixelFormat format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P10LE}) {
    FramePtr before = Picture(format, 64, 48, 0, 0);
    FramePtr after = Picture(format, 64, 48, 0, 20);
    const FieldChange change = MeasureFieldChange(before.get(), after.get());
    EXPECT_NEAR(change.topChange, 0, 0.01) << av_get_pix_fmt_name(format);
    EXPECT_NEAR(change.bottomChange, 20, 0.01) << av_get_pix_fmt_name(format);
  }
  FramePtr small = Picture(AV_PIX_FMT_YUV420P, 32, 48, 0, 0);
  FramePtr large = Picture(AV_PIX_FMT_YUV420P, 64, 48, 9, 9);
  const FieldChange resized = MeasureFieldChange(small.get(), large.get());
  EXPECT_EQ(resized.topChange + resized.bottomChange, 0) << "pictures of another size";
}

}  // namespace
}  // namespace qm
