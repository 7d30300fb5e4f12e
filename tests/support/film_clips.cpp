/*
 * Produces telecined film clips through ffmpeg. FilmPictures and Tone give lavfi picture and audio
 * inputs that last the same number of 24000/1001 pictures. The hard variant weaves fields with the
 * telecine filter in one run. The soft variant encodes progressive pictures to a temporary
 * elementary stream, rewrites its field flags in place, then muxes it with the tone.
 */
#include "support/film_clips.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "support/media_fixtures.h"

namespace qm::test {
namespace {

// 24 pictures last 24*1001/24000 = 1.001 seconds.
double Seconds(int filmPictures) {
  return filmPictures * 1001.0 / 24000.0;
}

std::string FilmPictures(int filmPictures) {
  return "-f lavfi -i \"" + BarcodedPictures("N", "24000/1001", Seconds(filmPictures)) + "\" ";
}

std::string Tone(int filmPictures) {
  return "-f lavfi -i sine=d=" + std::to_string(Seconds(filmPictures)) + " ";
}

}  // namespace

std::string BarcodedPictures(const std::string& value, const std::string& rate, double seconds) {
  const std::string length = ":r=" + rate + ":d=" + std::to_string(seconds);
  // The stripes are drawn one pixel each and scaled up: cheap, and sharp at any size.
  return "color=c=black:s=" + std::to_string(kBarcodeBits) + "x1" + length +
         ",format=gray,geq=lum='255*mod(floor((" + value + ")/pow(2\\," +
         std::to_string(kBarcodeBits - 1) + "-X))\\,2)',format=yuv420p," +
         "scale=720:160:flags=neighbor[top];testsrc2=s=720x320" + length +
         "[bottom];[top][bottom]vstack[out0]";
}

bool MakeHardTelecinedFilm(const std::string& path, int filmPictures, int phase) {
  // After telecine, trim skips `phase` stored pictures so the 3:2 pattern starts mid-cycle, and
  // setpts restarts the time at zero.
  return Ffmpeg(FilmPictures(filmPictures) + Tone(filmPictures) +
                "-vf \"telecine=first_field=top,trim=start_frame=" + std::to_string(phase) +
                ",setpts=PTS-STARTPTS\" -c:v mpeg2video -flags +ilme+ildct -top 1 -b:v 8M "
                "-aspect 4:3 -c:a mp2 -f vob '" +
                path + "'");
}

bool MakeSoftTelecinedFilm(const std::string& path, int filmPictures) {
  // mpeg2_metadata relabels the sequence as 30000/1001, the rate at which the repeated fields
  // play.
  const std::string film = path + ".m2v";
  // Coded in display order (no B-pictures), so that the flags follow the pictures shown.
  const bool made = Ffmpeg(FilmPictures(filmPictures) +
                           "-c:v mpeg2video -bf 0 -b:v 8M -aspect 4:3 "
                           "-bsf:v mpeg2_metadata=frame_rate=30000/1001 -f mpeg2video '" +
                           film + "'") &&
                    FlagSoftTelecine(film) &&
                    Ffmpeg("-fflags +genpts -i '" + film + "' " + Tone(filmPictures) +
                           "-c:v copy -c:a mp2 -f vob '" + path + "'");
  // The temporary stream is removed whatever the outcome; the && chain stops at the first failed
  // step.
  std::remove(film.c_str());
  return made;
}

bool FlagSoftTelecine(const std::string& elementaryStream) {
  std::vector<uint8_t> bytes = ReadBytes(elementaryStream);
  int pictures = 0;
  for (size_t i = 0; i + 9 < bytes.size(); ++i) {
    // Only extension start codes 00 00 01 B5 matter; i + 9 < size keeps bytes i+4 to i+8 in range.
    if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1 || bytes[i + 3] != 0xB5) continue;
    uint8_t* extension = &bytes[i + 4];
    const int id = extension[0] >> 4;
    if (id == 1) {
      extension[1] &= ~0x08;  // progressive_sequence off: the flags then mean fields
    } else if (id == 8) {
      // top_field_first and repeat_first_field of the picture coding extension, in the
      // 3:2 order: top-top-top, bottom-top, bottom-top-bottom, top-bottom.
      static constexpr bool kTopFirst[] = {true, false, false, true};
      static constexpr bool kRepeat[] = {true, false, true, false};
      uint8_t& flags = extension[3];
      // 0x80 is top_field_first and 0x02 is repeat_first_field; the third picture of each cycle,
      // for instance, gets 0x02 alone.
      flags = static_cast<uint8_t>(flags & ~0x82);
      if (kTopFirst[pictures % 4]) flags |= 0x80;
      if (kRepeat[pictures % 4]) flags |= 0x02;
      extension[4] |= 0x80;  // progressive_frame
      ++pictures;
    }
  }
  // With no picture coding extension found, the file stays untouched.
  if (pictures == 0) return false;
  WriteBytes(elementaryStream, bytes);
  return true;
}

}  // namespace qm::test
