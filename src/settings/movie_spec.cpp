// From the settings' indexes to named values: the one place the option tables are read
// for a job.
#include "settings/movie_spec.h"

#include "settings/conversion_settings.h"
#include "settings/setting_rules.h"
#include "settings/settings_sanitize.h"

namespace qm {
namespace {

// Works on a copy, so the caller's record keeps its values; each function below sanitizes before
// it reads any table.
ConversionSettings Sanitized(const ConversionSettings& settings) {
  ConversionSettings s = settings;
  SanitizeSettings(s);
  return s;
}

// No bounds check: only indexes that SanitizeSettings has already put back in range may reach it.
template <typename Table>
auto At(const Table& table, int32_t index) {
  return table[static_cast<size_t>(index)];
}

}  // namespace

VideoSpec VideoSpecOf(const ConversionSettings& settings) {
  const ConversionSettings s = Sanitized(settings);
  VideoSpec video;
  // Below kMinTypedBitrateKbps the value is a position in the offered list and is looked up; at or
  // above it, the value is already kbit/s and passes through unchanged.
  video.bitrateKbps = s.videoBitrate < kMinTypedBitrateKbps ? At(kVideoBitrateTable, s.videoBitrate)
                                                            : s.videoBitrate;
  video.frameRate = At(kFramerateTable, s.framerate);
  video.width = s.width;
  video.height = s.height;
  // Any non-zero multipass value means two passes.
  video.passMode = s.multipass != 0 ? PassMode::TwoPasses : PassMode::OnePass;
  // The casts read the sanitized integers as enum positions, so each enum's order must match the
  // numbers stored in the settings.
  video.displayAspect = static_cast<AspectChoice>(s.displayAspectRatio);
  video.sourceAspect = static_cast<AspectChoice>(s.sourceAspectRatio);
  video.quality = static_cast<QualityLevel>(s.quality);
  video.h264Profile = s.h264Profile;
  video.flip = s.flip != 0;
  return video;
}

AudioSpec AudioSpecOf(const ConversionSettings& settings) {
  const ConversionSettings s = Sanitized(settings);
  AudioSpec audio;
  audio.bitrateKbps = At(kAudioBitrateTable, s.audioBitrate);
  audio.sampleRateHz = At(kSampleRateTable, s.samplerate);
  audio.channels = s.channels;
  return audio;
}

DeinterlaceMode DeinterlaceModeOf(const ConversionSettings& settings) {
  return static_cast<DeinterlaceMode>(Sanitized(settings).deinterlace);
}

InverseTelecineMode InverseTelecineModeOf(const ConversionSettings& settings) {
  return static_cast<InverseTelecineMode>(Sanitized(settings).inverseTelecine);
}

}  // namespace qm
