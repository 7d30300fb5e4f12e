// The modal "Settings" dialog: every output setting but the folder and the PSP volume.
#pragma once

#include <QDialog>
#include <QImage>
#include <QString>
#include <vector>

#include "settings/conversion_settings.h"
#include "settings/presets.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QTimer;

namespace qm {

// The selected entry of an editable box, or -1 when the text was typed.
int EditableSelection(const QComboBox* box);

class SettingsDialog : public QDialog {
  Q_OBJECT

 public:
  // Works on its own copy of settings; values() holds the result after OK. With an input
  // file, a preview shows one of its frames as the movie will, updated as the settings
  // change, with a slider over the file's length.
  SettingsDialog(const ConversionSettings& settings, QWidget* owner,
                 const QString& previewInput = {});
  ~SettingsDialog() override;

  const ConversionSettings& values() const { return values_; }

  // Refills the video bitrate, resolution and quality lists with their defaults and enables
  // the quality list for MPEG-4 only.
  void resetFormatLists();

  // Runs the checks of OK; a failed check shows its message and keeps the dialog open.
  void accept() override;

  // The settings as the controls show them now; typed values that do not pass the checks
  // of OK keep their earlier value.
  ConversionSettings controlValues() const;

  // Shows the preset's settings in the controls (index into presets()).
  void applyPreset(int index);
  // Saves the settings the controls show as a preset of the user's; false, with the
  // message shown, when a value or the name is refused.
  bool savePresetAs(const QString& name);
  // Removes the chosen preset of the user's; the controls keep its settings.
  void deleteChosenPreset();
  const std::vector<Preset>& presets() const { return presets_; }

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
  QComboBox* inverseTelecineList() const { return inverseTelecine_; }
  QComboBox* subtitlesBox() const { return subtitles_; }
  QComboBox* subtitleCharsetBox() const { return subtitleCharset_; }
  QLineEdit* audioLanguageBox() const { return audioLanguage_; }
  QComboBox* presetList() const { return presetList_; }
  QPushButton* savePresetButton() const { return savePreset_; }
  QPushButton* deletePresetButton() const { return deletePreset_; }
  QLabel* formatNote() const { return formatNote_; }
  QGroupBox* previewBox() const { return previewBox_; }
  QLabel* previewPicture() const { return previewPicture_; }
  QSlider* previewSlider() const { return previewSlider_; }
  // The frame the preview shows now; null before the first one has come.
  const QImage& previewImage() const { return previewImage_; }

 private:
  void initialise();
  // A new format keeps the size and the bitrate it allows, and says what it changed.
  void switchFormat(int index);
  QLayout* makePresetRow();
  QGroupBox* makePreviewBox(const QString& input);
  // Every control says what it does and what the PSP needs of it.
  void explainControls();
  void fillPresetList(const QString& chosen);
  // Chooses the preset the controls match, or none.
  void showMatchingPreset();
  void watchControls();
  void schedulePreview();
  void requestPreview();
  void showPreview(const QImage& picture, qint64 timeHns, qint64 durationHns,
                   const QString& problem);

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
  QComboBox* inverseTelecine_ = nullptr;
  QComboBox* subtitles_ = nullptr;
  QComboBox* subtitleCharset_ = nullptr;
  QLineEdit* audioLanguage_ = nullptr;
  QComboBox* presetList_ = nullptr;
  QPushButton* savePreset_ = nullptr;
  QPushButton* deletePreset_ = nullptr;
  QLabel* formatNote_ = nullptr;
  std::vector<Preset> presets_;
  bool applyingPreset_ = false;
  QString previewInput_;
  QGroupBox* previewBox_ = nullptr;
  QLabel* previewPicture_ = nullptr;
  QLabel* previewStatus_ = nullptr;
  QSlider* previewSlider_ = nullptr;
  QTimer* previewDelay_ = nullptr;
  QImage previewImage_;
  class PreviewRenderer* renderer_ = nullptr;
};

// Opens the dialog over owner (with a preview of previewInput, when given); on OK stores
// the values in settings and saves them at once. Returns true when the settings changed
// hands (OK).
bool EditSettings(QWidget* owner, ConversionSettings& settings, const QString& previewInput = {});

}  // namespace qm
