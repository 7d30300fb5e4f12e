// What a movie is to be made as, in named values: the part of a conversion job that the
// settings decide. The settings' list indexes and typed numbers become these values here
// and nowhere else, so that the engine never sees an index.
#pragma once

#include <cstdint>

#include "settings/rational.h"
#include "settings/video_codec.h"

namespace qm {

struct ConversionSettings;

enum class PassMode { OnePass, TwoPasses };

// The shape of a screen or of a source picture. FromSource takes the source picture's own
// shape (its size times its sample aspect ratio); it means nothing for a screen.
enum class AspectChoice { Ratio4x3, Ratio16x9, Ratio185x100, Ratio235x100, FromSource };

// The effort ladder, "None" to "Ultra High".
enum class QualityLevel { None, VeryLow, Low, Medium, High, VeryHigh, UltraHigh };

// When fields are woven into whole frames. Stored in settings.ini as 0, 1, 2.
enum class DeinterlaceMode : int32_t { Auto = 0, Always = 1, Never = 2 };

// Whether film spread over 29.97 interlaced pictures (telecine) is brought back to its own
// 23.976 pictures: when the pictures show the pattern, always, or never. Stored as 0, 1, 2.
enum class InverseTelecineMode : int32_t { Auto = 0, On = 1, Off = 2 };

struct VideoSpec {
  int32_t bitrateKbps = 768;
  PassMode passMode = PassMode::OnePass;
  int32_t width = 0;  // 0 = as the source
  int32_t height = 0;
  Rational frameRate;                                    // 0/0 = as the source
  AspectChoice displayAspect = AspectChoice::Ratio16x9;  // the screen the movie is made for
  AspectChoice sourceAspect = AspectChoice::FromSource;  // what the user says the input is
  QualityLevel quality = QualityLevel::VeryHigh;
  // H.264 only; Main applies to the full-screen size alone, smaller pictures stay Baseline.
  H264Profile h264Profile = H264Profile::Baseline;
  bool flip = false;  // turn the picture upside down
};

struct AudioSpec {
  int32_t bitrateKbps = 128;  // all channels together
  int32_t sampleRateHz = 0;   // 0 = the PSP rate nearest the source's
  int32_t channels = 0;       // 0 = as the source (at most two)
};

// The settings as named values. Values out of range (a hand-edited settings.ini, a record
// filled some other way) take their defaults first, so no index ever leaves its table.
VideoSpec VideoSpecOf(const ConversionSettings& settings);
AudioSpec AudioSpecOf(const ConversionSettings& settings);
DeinterlaceMode DeinterlaceModeOf(const ConversionSettings& settings);
InverseTelecineMode InverseTelecineModeOf(const ConversionSettings& settings);

}  // namespace qm
