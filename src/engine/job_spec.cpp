// From the settings to a job: the one place the settings' indexes become parameters.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/engine.h"
#include "settings/conversion_settings.h"
#include "settings/psp_layout.h"
#include "settings/settings_sanitize.h"

namespace qm {

JobSpec MakeJobSpec(const ConversionSettings& settings, const std::string& inputPath,
                    const std::string& outputPath, const std::string& title) {
  // Loaded settings are already in range; a record filled some other way gets the same
  // fallbacks, so no index below can leave its table.
  ConversionSettings s = settings;
  SanitizeSettings(s);

  JobSpec spec;
  spec.inputPath = inputPath;
  spec.outputPath = outputPath;
  spec.title = title;
  spec.codec = s.codec;

  VideoJobParams& video = spec.video;
  video.bitrateKbps = s.videoBitrate < 50 ? kVideoBitrateTable[static_cast<size_t>(s.videoBitrate)]
                                          : s.videoBitrate;
  const FrameRate rate = kFramerateTable[static_cast<size_t>(s.framerate)];
  video.fpsNum = rate.num;
  video.fpsDen = rate.den;
  video.width = s.width;
  video.height = s.height;
  video.pass = s.multipass;  // the worker reads non-zero as "two passes"
  video.displayAspectRatio = s.displayAspectRatio;
  video.sourceAspectRatio = s.sourceAspectRatio;
  video.quality = s.quality;
  video.flip = s.flip != 0;

  AudioJobParams& audio = spec.audio;
  audio.bitrateKbps = kAudioBitrateTable[static_cast<size_t>(s.audioBitrate)];
  audio.sampleRate = kSampleRateTable[static_cast<size_t>(s.samplerate)];
  audio.channels = s.channels;

  SourceOptions& source = spec.source;
  source.deinterlace = static_cast<DeinterlaceMode>(s.deinterlace);
  source.inverseTelecine = static_cast<InverseTelecineMode>(s.inverseTelecine);
  source.audioTrack = s.audioLanguage;
  source.subtitles = s.subtitles;
  source.subtitleCharset = s.subtitleCharset;
  return spec;
}

std::string DropMissingSubtitleFile(std::string& subtitles) {
  if (!IsSubtitleFileChoice(subtitles)) return {};
  struct stat st {};
  std::string problem;
  if (::stat(subtitles.c_str(), &st) != 0) {
    problem = errno == ENOENT || errno == ENOTDIR ? "is not there" : "cannot be read";
  } else if (!S_ISREG(st.st_mode)) {
    problem = "is not a file";
  } else if (::access(subtitles.c_str(), R_OK) != 0) {
    problem = "cannot be read";
  }
  if (problem.empty()) return {};
  std::string words = "the subtitle file " + subtitles + " " + problem +
                      "; the files are converted without subtitles";
  subtitles = "off";
  return words;
}

std::string OutputPathFor(const ConversionSettings& settings, const std::string& outputName) {
  std::string path = settings.outputFolder;
  if (!path.empty() && path.back() != '/') path.push_back('/');
  // The subfolder follows the format the job will really encode (a stored 2 is H.264).
  path += PspFolderName(settings.codec);
  return path + "/" + outputName;
}

}  // namespace qm
