// The modal "Settings" dialog: every output setting but the folder and the PSP volume.
#pragma once

#include <QDialog>

#include "settings/conversion_settings.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

namespace qm {

class SettingsDialog : public QDialog {
  Q_OBJECT

 public:
  // Works on its own copy of settings; values() holds the result after OK.
  SettingsDialog(const ConversionSettings& settings, QWidget* owner);

  const ConversionSettings& values() const { return values_; }

  // Refills the video bitrate, resolution and quality lists with their defaults and enables
  // the quality list for MPEG-4 only.
  void resetFormatLists();

  // Runs the checks of OK; a failed check shows its message and keeps the dialog open.
  void accept() override;

  QComboBox* formatList() const { return format_; }
  QComboBox* videoBitrateBox() const { return videoBitrate_; }
  QComboBox* resolutionBox() const { return resolution_; }
  QComboBox* framerateList() const { return framerate_; }
  QComboBox* passesList() const { return passes_; }
  QComboBox* displayAspectList() const { return displayAspect_; }
  QComboBox* sourceAspectList() const { return sourceAspect_; }
  QComboBox* qualityList() const { return quality_; }
  QComboBox* h264ProfileList() const { return h264Profile_; }
  QComboBox* audioBitrateList() const { return audioBitrate_; }
  QComboBox* channelsList() const { return channels_; }
  QComboBox* sampleRateList() const { return sampleRate_; }
  QCheckBox* flipBox() const { return flip_; }
  QCheckBox* shutdownBox() const { return shutdown_; }
  QSpinBox* parallelJobsBox() const { return parallelJobs_; }
  QComboBox* deinterlaceList() const { return deinterlace_; }
  QComboBox* subtitlesBox() const { return subtitles_; }
  QLineEdit* audioLanguageBox() const { return audioLanguage_; }

 private:
  void initialise();

  ConversionSettings values_;
  QComboBox* format_ = nullptr;
  QComboBox* resolution_ = nullptr;
  QComboBox* framerate_ = nullptr;
  QComboBox* passes_ = nullptr;
  QComboBox* videoBitrate_ = nullptr;
  QComboBox* displayAspect_ = nullptr;
  QComboBox* sourceAspect_ = nullptr;
  QComboBox* quality_ = nullptr;
  QComboBox* h264Profile_ = nullptr;
  QCheckBox* flip_ = nullptr;
  QComboBox* audioBitrate_ = nullptr;
  QComboBox* channels_ = nullptr;
  QComboBox* sampleRate_ = nullptr;
  QCheckBox* shutdown_ = nullptr;
  QSpinBox* parallelJobs_ = nullptr;
  QComboBox* deinterlace_ = nullptr;
  QComboBox* subtitles_ = nullptr;
  QLineEdit* audioLanguage_ = nullptr;
};

// Opens the dialog over owner; on OK stores the values in settings and saves them at once.
// Returns true when the settings changed hands (OK).
bool EditSettings(QWidget* owner, ConversionSettings& settings);

}  // namespace qm
