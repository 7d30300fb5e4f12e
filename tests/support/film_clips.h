// Film as NTSC DVDs carry it, made at test time: 23.976 pictures telecined into 29.97
// interlaced ones, the film's fields woven into the stored pictures (hard) or the film's
// own pictures flagged for repeating a field (soft). Each film picture carries its number
// as a barcode.
#pragma once

#include <string>

namespace qm::test {

// The barcode's stripes: values up to 2047.
inline constexpr int kBarcodeBits = 11;

// A lavfi source graph (for "-f lavfi -i") of `seconds` of 720x480 pictures at `rate`:
// `value`, an expression of the picture number N (commas escaped), drawn as kBarcodeBits
// black and white stripes, most significant at the left, over the top third; a moving
// test picture below.
std::string BarcodedPictures(const std::string& value, const std::string& rate, double seconds);

// An MPEG program stream of `filmPictures` 23.976 pictures (720x480, barcode in the top
// third, a moving test picture below) and a tone, telecined top field first and cut
// `phase` stored pictures into the pattern (0..4).
bool MakeHardTelecinedFilm(const std::string& path, int filmPictures, int phase);

// The same film with soft telecine: an MPEG-2 stream of the film's own pictures that a
// 29.97 interlaced sequence plays, every other one flagged to repeat its first field.
bool MakeSoftTelecinedFilm(const std::string& path, int filmPictures);

// Rewrites an MPEG-2 elementary stream of progressive pictures, coded in display order,
// into soft telecine: an interlaced sequence with the 3:2 pattern of field flags.
bool FlagSoftTelecine(const std::string& elementaryStream);

}  // namespace qm::test
