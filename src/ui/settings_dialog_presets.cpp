// The settings dialog's presets: the row that applies, saves and deletes them, and the
// settings the controls show.
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "settings/setting_rules.h"
#include "ui/message_box.h"
#include "ui/settings_dialog.h"

namespace qm {

// Starts from values_, so fields without a control carry over. Typed bitrate or resolution text
// that fails its check keeps the earlier numbers instead of failing, which is why accept and
// savePresetAs run the checks themselves.
ConversionSettings SettingsDialog::controlValues() const {
  ConversionSettings result = values_;
  result.codec = VideoCodecFromInt(format_->currentIndex());
  const BitrateCheck bitrate = CheckVideoBitrate(
      EditableSelection(videoBitrate_), videoBitrate_->currentText().toStdString(), result.codec);
  if (bitrate.ok) result.videoBitrate = bitrate.videoBitrate;
  const ResolutionCheck size = CheckResolutionText(resolution_->currentText().toStdString());
  if (size.ok) {
    result.width = size.width;
    result.height = size.height;
  }
  result.framerate = framerate_->currentIndex();
  result.multipass = passes_->currentIndex();
  result.flip = flip_->isChecked() ? 1 : 0;
  result.displayAspectRatio = displayAspect_->currentIndex();
  result.sourceAspectRatio = sourceAspect_->currentIndex();
  result.audioBitrate = audioBitrate_->currentIndex();
  result.channels = channels_->currentIndex() + 1;
  result.samplerate = sampleRate_->currentIndex();
  result.shutdown = shutdown_->isChecked() ? 1 : 0;
  result.parallelJobs = parallelJobs_->value();
  result.quality = quality_->currentIndex();
  result.h264Profile = H264ProfileFromInt(h264Profile_->currentIndex());
  result.deinterlace = deinterlace_->currentIndex();
  result.inverseTelecine = inverseTelecine_->currentIndex();
  // Text entries are trimmed, so spaces around a typed value are never stored.
  result.subtitles = subtitles_->currentText().trimmed().toStdString();
  const std::string charset = subtitleCharset_->currentText().trimmed().toStdString();
  result.subtitleCharset = charset == "auto" ? std::string() : charset;
  result.audioLanguage = audioLanguage_->text().trimmed().toStdString();
  return result;
}

QLayout* SettingsDialog::makePresetRow() {
  presetList_ = new QComboBox(this);
  presetList_->setPlaceholderText(tr("Settings of your own"));
  presetList_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  savePreset_ = new QPushButton(tr("Save As..."), this);
  deletePreset_ = new QPushButton(tr("Delete"), this);
  auto* label = new QLabel(tr("Preset:"), this);
  label->setBuddy(presetList_);
  auto* row = new QHBoxLayout;
  row->addWidget(label);
  row->addWidget(presetList_, 1);
  row->addWidget(savePreset_);
  row->addWidget(deletePreset_);
  // activated fires only on a user's choice, not on the programmatic index changes in
  // fillPresetList and showMatchingPreset.
  connect(presetList_, &QComboBox::activated, this, &SettingsDialog::applyPreset);
  connect(savePreset_, &QPushButton::clicked, this, [this] {
    bool ok = false;
    const QString name = QInputDialog::getText(this, tr("Save Preset"), tr("Name of the preset:"),
                                               QLineEdit::Normal, {}, &ok);
    // A cancelled input dialog saves nothing. The trimmed name goes on unchecked here, even when
    // empty.
    if (ok) savePresetAs(name.trimmed());
  });
  connect(deletePreset_, &QPushButton::clicked, this, &SettingsDialog::deleteChosenPreset);
  return row;
}

// Reloads presets_ from storage, so list positions always match presets_ indexes. chosen is
// selected by name, and findText gives -1 for an unknown name. showMatchingPreset then sets the
// selection again from what the controls match.
void SettingsDialog::fillPresetList(const QString& chosen) {
  presets_ = LoadPresets();
  const QSignalBlocker quiet(presetList_);
  presetList_->clear();
  for (const Preset& preset : presets_) presetList_->addItem(QString::fromStdString(preset.name));
  if (!chosen.isEmpty()) presetList_->setCurrentIndex(presetList_->findText(chosen));
  showMatchingPreset();
}

void SettingsDialog::showMatchingPreset() {
  // Skipped while applyPreset reloads the controls, when they hold a mix of old and new values.
  if (applyingPreset_) return;
  const std::string name = MatchingPresetName(controlValues(), presets_);
  const QSignalBlocker quiet(presetList_);
  presetList_->setCurrentIndex(presetList_->findText(QString::fromStdString(name)));
  const int index = presetList_->currentIndex();
  // An unmatched name gives index -1, so the placeholder shows and Delete is disabled. Built-in
  // presets can never be deleted.
  deletePreset_->setEnabled(index >= 0 && !presets_[static_cast<size_t>(index)].builtIn);
}

void SettingsDialog::applyPreset(int index) {
  if (index < 0 || index >= static_cast<int>(presets_.size())) return;
  applyingPreset_ = true;
  // The preset is merged over the current control values, then every control is reloaded. format_
  // is silenced so switchFormat cannot adapt the preset's bitrate.
  values_ = ApplyPreset(controlValues(), presets_[static_cast<size_t>(index)]);
  {
    // The preset's own values, not those a format switch would adapt.
    const QSignalBlocker quiet(format_);
    initialise();
  }
  formatNote_->hide();
  applyingPreset_ = false;
  showMatchingPreset();
  schedulePreview();
}

bool SettingsDialog::savePresetAs(const QString& name) {
  const ConversionSettings shown = controlValues();
  // The raw entries are checked first, since controlValues quietly keeps old values for bad text.
  // SavePreset may also set error, and either message is shown before false is returned.
  const DialogCheck check = CheckDialogEntries(shown.codec, EditableSelection(videoBitrate_),
                                               videoBitrate_->currentText().toStdString(),
                                               resolution_->currentText().toStdString());
  std::string error = check.ok ? std::string() : check.message;
  if (error.empty()) SavePreset(name.toStdString(), shown, error);
  if (!error.empty()) {
    ShowMessage(this, QString::fromStdString(error));
    return false;
  }
  fillPresetList(name);
  return true;
}

void SettingsDialog::deleteChosenPreset() {
  const int index = presetList_->currentIndex();
  // With no selection, or with a built-in preset, nothing happens, whatever the button's state.
  if (index < 0 || presets_[static_cast<size_t>(index)].builtIn) return;
  // Nothing is lost: the controls keep the preset's settings, to be saved again.
  DeletePreset(presets_[static_cast<size_t>(index)].name);
  fillPresetList({});
}

}  // namespace qm
