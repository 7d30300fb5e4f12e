// Turns the current settings into the parameter records of a job.
#include "engine/job_derivation.h"

#include "settings/conversion_settings.h"

namespace qm {

namespace {

// True only when index names an entry of table; a negative index or one at or past its size makes
// the callers fall back to a fixed entry instead.
template <typename Table>
bool InTable(const Table& table, int32_t index) {
  return index >= 0 && index < static_cast<int32_t>(table.size());
}

}  // namespace

DerivedJob DeriveJobParams(const ConversionSettings& settings) {
  DerivedJob job;
  job.videoFormat = settings.format == kVideoFormatMpeg4 ? kVideoFormatMpeg4 : kVideoFormatH264;

  VideoJobParams& video = job.video;
  // A value of 50 or more is taken as kilobits per second as it stands (120 stays 120 kbps);
  // anything smaller is an index into the bitrate table, with an index outside the table falling
  // back to entry 5.
  if (settings.videoBitrate >= 50) {
    video.bitrateKbps = settings.videoBitrate;
  } else {
    video.bitrateKbps = kVideoBitrateTable[InTable(kVideoBitrateTable, settings.videoBitrate)
                                               ? settings.videoBitrate
                                               : 5];
  }
  const FrameRate rate =
      kFramerateTable[InTable(kFramerateTable, settings.framerate) ? settings.framerate : 0];
  video.fpsNum = rate.num;
  video.fpsDen = rate.den;
  video.width = settings.width;
  video.height = settings.height;
  // Any nonzero multipass setting starts the job at pass 1; zero leaves it at 0.
  video.pass = settings.multipass != 0 ? 1 : 0;
  video.displayAspectRatio = settings.displayAspectRatio;
  video.sourceAspectRatio = settings.sourceAspectRatio;
  video.quality = settings.quality;
  video.flip = settings.flip != 0;

  AudioJobParams& audio = job.audio;
  audio.bitrateKbps =
      kAudioBitrateTable[InTable(kAudioBitrateTable, settings.audioBitrate) ? settings.audioBitrate
                                                                            : 4];
  audio.sampleRate =
      kSampleRateTable[InTable(kSampleRateTable, settings.samplerate) ? settings.samplerate : 0];
  // Only an explicit 1 gives mono; every other value, including 0 or a number above 2, gives
  // stereo.
  audio.channels = settings.channels == 1 ? 1 : 2;
  return job;
}

std::string OutputPathFor(const ConversionSettings& settings, const std::string& outputName) {
  // The output folder, the codec's subfolder and the name are joined as plain strings, with no
  // separator added between them.
  const char* subfolder = settings.format == kVideoFormatMpeg4 ? kMpeg4Subfolder : kH264Subfolder;
  return settings.outputFolder + subfolder + outputName;
}

}  // namespace qm
