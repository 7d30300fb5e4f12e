// From the settings to a job: the settings name their values (settings/movie_spec.h); this
// only gathers them with the job's files.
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
  // Text a hand-edited settings.ini made unusable falls back as the numbers do.
  ConversionSettings s = settings;
  SanitizeSettings(s);
  JobSpec spec;
  spec.inputPath = inputPath;
  spec.outputPath = outputPath;
  spec.title = title;
  spec.codec = s.codec;
  spec.video = VideoSpecOf(s);
  spec.audio = AudioSpecOf(s);
  spec.source.deinterlace = DeinterlaceModeOf(s);
  spec.source.inverseTelecine = InverseTelecineModeOf(s);
  spec.source.audioTrack = s.audioLanguage;
  spec.source.subtitles = s.subtitles;
  spec.source.subtitleCharset = s.subtitleCharset;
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
