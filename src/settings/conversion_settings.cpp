#include "settings/conversion_settings.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "settings/ini_file.h"
#include "settings/settings_sanitize.h"
#include "settings/user_folders.h"

namespace qm {
namespace {

constexpr const char* kVideoSection = "PSPVideoSettings";
constexpr const char* kAudioSection = "PSPAudioSettings";
constexpr const char* kOtherSection = "OtherSettings";
constexpr const char* kFolderSection = "PSPOutputFolder";

struct IntKey {
  const char* section;
  const char* key;
  int32_t ConversionSettings::*field;
};

constexpr const char* kCodecKey = "Format";
// Last of its section: added after the others existed.
constexpr const char* kInverseTelecineKey = "InverseTelecine";

// The numeric keys in the order they are written, after the codec; the folder and the PSP
// volume follow, then the audio language, the subtitles, their charset and the files
// converted at the same time.
constexpr IntKey kIntKeys[] = {
    {kVideoSection, "Bitrate", &ConversionSettings::videoBitrate},
    {kVideoSection, "Framerate", &ConversionSettings::framerate},
    {kVideoSection, "Multipass", &ConversionSettings::multipass},
    {kVideoSection, "DisplayAspectRatio", &ConversionSettings::displayAspectRatio},
    {kVideoSection, "SourceAspectRatio", &ConversionSettings::sourceAspectRatio},
    {kVideoSection, "Quality", &ConversionSettings::quality},
    {kVideoSection, "Width", &ConversionSettings::width},
    {kVideoSection, "Height", &ConversionSettings::height},
    {kVideoSection, "Flip", &ConversionSettings::flip},
    {kAudioSection, "Bitrate", &ConversionSettings::audioBitrate},
    {kAudioSection, "Channels", &ConversionSettings::channels},
    {kAudioSection, "Samplerate", &ConversionSettings::samplerate},
    {kOtherSection, "Shutdown", &ConversionSettings::shutdown},
    {kVideoSection, "Deinterlace", &ConversionSettings::deinterlace},
};

std::string WithTrailingSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder.push_back('/');
  return folder;
}

// A stored folder as this system can use it: "~/" expanded, always ending in '/'. A
// relative folder would depend on where the program happens to be started, so it counts
// as no folder.
std::string UsableStoredFolder(std::string folder) {
  if (folder == "~" || folder.rfind("~/", 0) == 0) folder = HomeFolder() + folder.substr(1);
  if (folder.empty() || folder.front() != '/') return {};
  return WithTrailingSlash(folder);
}

}  // namespace

int32_t DefaultParallelJobs() {
  const auto cores = static_cast<int32_t>(std::thread::hardware_concurrency());
  return std::clamp(cores / 2, 1, kMaxParallelJobs);
}

std::string SettingsFilePath() {
  return ResolveSettingsPath(std::getenv("QUILLMARSH_SETTINGS"), ExecutableFolder(),
                             ConfigFolder());
}

void ReadSettingsFile(const std::string& path, ConversionSettings& settings) {
  const ConversionSettings defaults;
  IniFile ini;
  ini.load(path);  // an unreadable file means defaults, like a missing one
  settings.codec = VideoCodecFromInt(ini.getInt(kVideoSection, kCodecKey, ToInt(defaults.codec)));
  for (const IntKey& k : kIntKeys) {
    settings.*k.field = ini.getInt(k.section, k.key, defaults.*k.field);
  }
  settings.outputFolder = ini.getString(kFolderSection, "OutputFolder", "");
  settings.pspDriver = ini.getString(kOtherSection, "PSPDriver", "");
  settings.audioLanguage = ini.getString(kAudioSection, "AudioLanguage", defaults.audioLanguage);
  settings.subtitles = ini.getString(kVideoSection, "Subtitles", defaults.subtitles);
  settings.subtitleCharset =
      ini.getString(kVideoSection, "SubtitleCharset", defaults.subtitleCharset);
  settings.parallelJobs = ini.getInt(kOtherSection, "ParallelJobs", defaults.parallelJobs);
  settings.inverseTelecine =
      ini.getInt(kVideoSection, kInverseTelecineKey, defaults.inverseTelecine);
  SanitizeSettings(settings);
}

void ReadSettings(ConversionSettings& settings) {
  ReadSettingsFile(SettingsFilePath(), settings);
  settings.outputFolder = UsableStoredFolder(settings.outputFolder);
  if (settings.outputFolder.empty()) {
    settings.outputFolder = WithTrailingSlash(DocumentsFolder()) + "My PSP Video/";
  }
  settings.shutdown = 0;  // the shutdown choice never survives a restart
}

void LoadSettings(ConversionSettings& settings) {
  ReadSettings(settings);
  // Failures are ignored here: a conversion into a missing folder fails on its own, with
  // a message the user can act on.
  PrepareOutputSubfolders(settings.outputFolder);
}

bool SettingsFileIsReadOnly() {
  return IsReadOnlyFile(SettingsFilePath());
}

bool SaveSettings(const ConversionSettings& settings) {
  return WriteSettingsFile(SettingsFilePath(), settings);
}

bool WriteSettingsFile(const std::string& path, const ConversionSettings& settings) {
  IniFile ini;
  if (!ini.load(path)) return false;  // never replace a file we could not read
  bool ok = ini.set(kVideoSection, kCodecKey, std::to_string(ToInt(settings.codec)));
  for (const IntKey& k : kIntKeys) {
    ok = ini.set(k.section, k.key, std::to_string(settings.*k.field)) && ok;
  }
  ok = ini.set(kFolderSection, "OutputFolder", settings.outputFolder) && ok;
  ok = ini.set(kOtherSection, "PSPDriver", settings.pspDriver) && ok;
  ok = ini.set(kAudioSection, "AudioLanguage", settings.audioLanguage) && ok;
  ok = ini.set(kVideoSection, "Subtitles", settings.subtitles) && ok;
  ok = ini.set(kVideoSection, "SubtitleCharset", settings.subtitleCharset) && ok;
  ok = ini.set(kVideoSection, kInverseTelecineKey, std::to_string(settings.inverseTelecine)) && ok;
  ok = ini.set(kOtherSection, "ParallelJobs", std::to_string(settings.parallelJobs)) && ok;
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) MakeFolders(path.substr(0, slash));
  return ini.save(path) && ok;
}

}  // namespace qm
