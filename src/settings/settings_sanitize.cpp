/*
 * Checks each field of a loaded ConversionSettings and replaces any value outside its option table
 * or range with the same field of a default-constructed ConversionSettings. Table fields are
 * checked by index and flags against 0 and 1. The picture size and the video bitrate go through
 * the same rule functions the dialog uses. Text fields fall back when they are too long or hold
 * control characters.
 */
#include "settings/settings_sanitize.h"

#include "settings/setting_rules.h"

namespace qm {
namespace {

template <typename Table>
bool InTable(int32_t index, const Table& table) {
  // A negative index fails before the unsigned cast could turn it into a huge value that passes
  // the size test.
  return index >= 0 && static_cast<size_t>(index) < table.size();
}

void KeepIf(bool valid, int32_t& field, int32_t defaultValue) {
  if (!valid) field = defaultValue;
}

constexpr size_t kMaxLanguageChoice = 32;
constexpr size_t kMaxSubtitleChoice = 4096;  // a path

// Text the source can act on: not absurdly long, no control characters.
bool IsChoiceText(const std::string& text, size_t maxLength) {
  if (text.size() > maxLength) return false;
  for (char c : text) {
    // The unsigned cast lets bytes of 0x80 and above, such as UTF-8 letters in a path, pass; only
    // ASCII controls and DEL refuse the text.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return true;
}

}  // namespace

void SanitizeSettings(ConversionSettings& s) {
  const ConversionSettings defaults;
  // Below kMinTypedBitrateKbps the stored value is a table index, so -1 falls back. At 50 and
  // above it is typed kbit/s and must pass the codec's rule.
  const bool bitrateValid = s.videoBitrate < kMinTypedBitrateKbps
                                ? InTable(s.videoBitrate, kVideoBitrateTable)
                                : IsTypedBitrateAllowed(s.videoBitrate, s.codec);
  KeepIf(bitrateValid, s.videoBitrate, defaults.videoBitrate);
  KeepIf(InTable(s.framerate, kFramerateTable), s.framerate, defaults.framerate);
  // Both sides fall back as a pair, because a default width beside a kept height could break the
  // area rule.
  if (!IsPictureSizeAllowed(s.width, s.height)) {
    s.width = defaults.width;
    s.height = defaults.height;
  }
  KeepIf(s.multipass == 0 || s.multipass == 1, s.multipass, defaults.multipass);
  KeepIf(s.displayAspectRatio == 0 || s.displayAspectRatio == 1, s.displayAspectRatio,
         defaults.displayAspectRatio);
  KeepIf(s.sourceAspectRatio >= 0 && s.sourceAspectRatio <= kSourceAspectAutoChoice,
         s.sourceAspectRatio, defaults.sourceAspectRatio);
  KeepIf(s.quality >= 0 && s.quality <= 6, s.quality, defaults.quality);
  KeepIf(s.flip == 0 || s.flip == 1, s.flip, defaults.flip);
  KeepIf(InTable(s.audioBitrate, kAudioBitrateTable), s.audioBitrate, defaults.audioBitrate);
  KeepIf(s.channels == 1 || s.channels == 2, s.channels, defaults.channels);
  KeepIf(InTable(s.samplerate, kSampleRateTable), s.samplerate, defaults.samplerate);
  KeepIf(s.shutdown == 0 || s.shutdown == 1, s.shutdown, defaults.shutdown);
  // A file written on Windows holds a drive number here (-1 = none); only a mount path
  // means anything on this system.
  if (!s.pspDriver.empty() && s.pspDriver.front() != '/') s.pspDriver.clear();
  KeepIf(s.deinterlace >= 0 && s.deinterlace <= 2, s.deinterlace, defaults.deinterlace);
  KeepIf(s.inverseTelecine >= 0 && s.inverseTelecine <= 2, s.inverseTelecine,
         defaults.inverseTelecine);
  if (!IsChoiceText(s.audioLanguage, kMaxLanguageChoice)) s.audioLanguage = defaults.audioLanguage;
  if (!IsChoiceText(s.subtitles, kMaxSubtitleChoice)) s.subtitles = defaults.subtitles;
  if (!IsSubtitleCharsetAllowed(s.subtitleCharset)) s.subtitleCharset = defaults.subtitleCharset;
  // More jobs than this would only share the same cores and multiply the memory.
  if (s.parallelJobs > kMaxParallelJobs) s.parallelJobs = kMaxParallelJobs;
  // The clamp above runs first, so a large count becomes kMaxParallelJobs, while 0 or a negative
  // count takes the default.
  KeepIf(s.parallelJobs >= 1, s.parallelJobs, defaults.parallelJobs);
}

}  // namespace qm
