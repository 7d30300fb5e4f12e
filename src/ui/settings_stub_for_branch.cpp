// TEMPORARY - DELETE AT MERGE. A minimal settings.ini store so that the window can be
// built and tested before the real qm_settings implementation lands in this branch.
// It reads and writes the same file and keys; nothing else depends on its details.
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include "settings/conversion_settings.h"

namespace qm {

// Both LoadSettings and SaveSettings open the file through here. A non-empty QUILLMARSH_SETTINGS
// is taken as the path unchanged, so it redirects reads and writes together. Otherwise the file is
// settings.ini in Qt's per-application config folder.
std::string SettingsFilePath() {
  const QString env = qEnvironmentVariable("QUILLMARSH_SETTINGS");
  if (!env.isEmpty()) return env.toStdString();
  return (QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + "/settings.ini")
      .toStdString();
}

// s is reset first, so any field without a key here keeps ConversionSettings' default. Each listed
// key falls back to the given value when absent: a file without Width and Height loads as 368 x
// 208.
void LoadSettings(ConversionSettings& s) {
  QSettings ini(QString::fromStdString(SettingsFilePath()), QSettings::IniFormat);
  s = ConversionSettings{};
  s.format = ini.value("PSPVideoSettings/Format", 1).toInt();
  s.videoBitrate = ini.value("PSPVideoSettings/Bitrate", 5).toInt();
  s.framerate = ini.value("PSPVideoSettings/Framerate", 0).toInt();
  s.multipass = ini.value("PSPVideoSettings/Multipass", 0).toInt();
  s.displayAspectRatio = ini.value("PSPVideoSettings/DisplayAspectRatio", 1).toInt();
  s.sourceAspectRatio = ini.value("PSPVideoSettings/SourceAspectRatio", 1).toInt();
  s.quality = ini.value("PSPVideoSettings/Quality", 5).toInt();
  s.width = ini.value("PSPVideoSettings/Width", 368).toInt();
  s.height = ini.value("PSPVideoSettings/Height", 208).toInt();
  s.flip = ini.value("PSPVideoSettings/Flip", 0).toInt();
  s.audioBitrate = ini.value("PSPAudioSettings/Bitrate", 4).toInt();
  s.channels = ini.value("PSPAudioSettings/Channels", 2).toInt();
  s.samplerate = ini.value("PSPAudioSettings/Samplerate", 0).toInt();
  // These two keys have no fallback, so a missing key gives an empty string.
  s.pspDriver = ini.value("OtherSettings/PSPDriver").toString().toStdString();
  s.outputFolder = ini.value("PSPOutputFolder/OutputFolder").toString().toStdString();
  // A missing or empty output folder becomes "My PSP Video/" under Documents. The trailing slash
  // lets the subfolder names be appended directly.
  if (s.outputFolder.empty()) {
    s.outputFolder =
        (QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/My PSP Video/")
            .toStdString();
  }
  // Both subfolders are created on every load. The result of mkpath is not checked, so a folder
  // that cannot be made does not stop loading.
  for (const char* sub : {kMpeg4Subfolder, kH264Subfolder}) {
    QDir().mkpath(QString::fromStdString(s.outputFolder + sub));
  }
  // Shutdown is never read back: each load starts with it off, although SaveSettings writes it.
  s.shutdown = 0;
}

// Writes every field to the same keys LoadSettings reads. sync() forces the write, so the status
// reflects the file: false means an access or format error.
bool SaveSettings(const ConversionSettings& s) {
  QSettings ini(QString::fromStdString(SettingsFilePath()), QSettings::IniFormat);
  ini.setValue("PSPVideoSettings/Format", s.format);
  ini.setValue("PSPVideoSettings/Bitrate", s.videoBitrate);
  ini.setValue("PSPVideoSettings/Framerate", s.framerate);
  ini.setValue("PSPVideoSettings/Multipass", s.multipass);
  ini.setValue("PSPVideoSettings/DisplayAspectRatio", s.displayAspectRatio);
  ini.setValue("PSPVideoSettings/SourceAspectRatio", s.sourceAspectRatio);
  ini.setValue("PSPVideoSettings/Quality", s.quality);
  ini.setValue("PSPVideoSettings/Width", s.width);
  ini.setValue("PSPVideoSettings/Height", s.height);
  ini.setValue("PSPVideoSettings/Flip", s.flip);
  ini.setValue("PSPAudioSettings/Bitrate", s.audioBitrate);
  ini.setValue("PSPAudioSettings/Channels", s.channels);
  ini.setValue("PSPAudioSettings/Samplerate", s.samplerate);
  ini.setValue("OtherSettings/Shutdown", s.shutdown);
  ini.setValue("PSPOutputFolder/OutputFolder", QString::fromStdString(s.outputFolder));
  ini.setValue("OtherSettings/PSPDriver", QString::fromStdString(s.pspDriver));
  ini.sync();
  return ini.status() == QSettings::NoError;
}

}  // namespace qm
