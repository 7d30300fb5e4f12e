// Puts values that a hand-edited settings.ini (or any other caller) left out of range back
// to their defaults, so that nothing downstream ever indexes outside an option table.
#pragma once

#include "settings/conversion_settings.h"

namespace qm {

// Every numeric field outside its table or range takes its default (the codec cannot be
// out of range: VideoCodecFromInt reads every stored integer). Width and height fall back
// together, as the pair must keep the dialog's rules (positive multiples of 8, area at most
// 320 x 240). A typed bitrate the dialog would refuse for the codec falls back to the
// default bitrate index.
// pspDriver must be an absolute mount path or empty. Folders are left alone.
void SanitizeSettings(ConversionSettings& settings);

}  // namespace qm
