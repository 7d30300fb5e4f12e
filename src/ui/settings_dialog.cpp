/*
 * Builds the modal settings form and moves values between a ConversionSettings copy and its
 * controls. The constructor creates the controls, some as fixed lists and some as editable boxes
 * that also take typed text. It lays them out in three groups beneath a preset row and beside a
 * preview box. It then loads values_ into them with initialise before connecting the format list,
 * so loading does not trigger switchFormat. Most choices are stored as list indexes, and a video
 * bitrate of 50 or more is a rate in kbit/s. accept validates the typed entries before copying
 * controlValues into values_, and EditSettings runs the dialog and saves the result.
 */
#include "ui/settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "settings/setting_rules.h"
#include "ui/message_box.h"

namespace qm {
namespace {

// Entry positions are the stored values: controlValues reads most lists back by currentIndex, and
// the format index goes through VideoCodecFromInt. Reordering or inserting entries in any fixed
// list therefore changes what existing settings mean.
const QStringList kFormats = {"H264", "MPEG4"};
// These are suggestions only. The box is editable, and CheckResolutionText parses whatever text it
// shows.
const QStringList kResolutions = {"160x120", "320x144", "320x176", "320x240", "368x208", "480x272"};
const QStringList kFramerates = {"same as input", "23.97", "25", "29.97"};
const QStringList kPasses = {"One", "Two"};
// Picking an entry stores its index. initialise also accepts indexes beyond this list, up to the
// size of kVideoBitrateTable, and shows those as typed rates.
const QStringList kVideoBitrates = {"256 kbps", "384 kbps", "512 kbps",
                                    "576 kbps", "640 kbps", "768 kbps"};
const QStringList kDisplayAspects = {"4:3", "16:9"};
const QStringList kSourceAspects = {"4:3", "16:9", "1.85:1", "2.35:1", "Auto"};
const QStringList kDeinterlaceModes = {"Auto", "Always", "Never"};
const QStringList kInverseTelecineModes = {"Auto", "On", "Off"};
// Editable: a language, track number or file path may be typed instead, and controlValues stores
// the trimmed text.
const QStringList kSubtitleChoices = {"off", "forced"};
// "auto" and the legacy code pages subtitle files are most often in; any other name
// iconv knows may be typed.
const QStringList kSubtitleCharsets = {
    "auto",   "CP1250", "CP1251", "CP1252",      "CP1253", "CP1254",    "CP1255",  "CP1256",
    "CP1257", "CP874",  "KOI8-R", "ISO-8859-15", "CP949",  "SHIFT_JIS", "GB18030", "BIG5"};
// Passed through tr() where it is used, so translations are looked up by this source string.
const char* const kUnknownCharsetMessage = "Unknown subtitle charset";
const QStringList kQualities = {"None", "Very Low",  "Low",       "Medium",
                                "High", "Very High", "Ultra High"};
// The index converts to the stored H.264 profile through H264ProfileFromInt. The list is enabled
// only for H.264.
const QStringList kH264Profiles = {"Baseline (every PSP)", "Main (firmware 3.30 and later)"};
const QStringList kAudioBitrates = {"32 kbps", "48 kbps",  "64 kbps",
                                    "96 kbps", "128 kbps", "160 kbps"};
// The index plus one is the channel count: Mono is 0 and stores 1, Stereo is 1 and stores 2.
const QStringList kChannels = {"Mono", "Stereo"};
const QStringList kSampleRates = {"same as input", "24000 Hz", "32000 Hz", "44100 Hz", "48000 Hz"};

// These indexes must keep pointing at the entries named beside them if the lists change, because
// resetFormatLists selects them.
const int kDefaultVideoBitrateEntry = 2;  // "512 kbps"
const int kDefaultResolutionEntry = 4;    // "368x208"
const int kDefaultQualityEntry = 5;       // "Very High"

// NoInsert keeps typed text out of the item list, so the entries and their index positions never
// change.
QComboBox* MakeList(QWidget* parent, const QStringList& entries, bool editable = false) {
  auto* box = new QComboBox(parent);
  box->setEditable(editable);
  if (editable) {
    box->setInsertPolicy(QComboBox::NoInsert);
    // Typed text stays as typed: an inline completion would turn "64" into "640 kbps".
    box->setCompleter(nullptr);
  }
  box->addItems(entries);
  return box;
}

// A list's selection; a hand-edited settings.ini may hold an index beyond the list, which
// then falls back to the first entry rather than to no selection.
void Select(QComboBox* box, int index) {
  box->setCurrentIndex(index >= 0 && index < box->count() ? index : 0);
}

// Clearing the index first makes the text count as typed. EditableSelection then returns -1, and
// the text is parsed rather than read as an entry.
void SetTyped(QComboBox* box, const QString& text) {
  box->setCurrentIndex(-1);
  box->setEditText(text);
}

// The control is re-parented into a cell with its caption above it. setBuddy ties the caption to
// the control.
QWidget* Labelled(const QString& label, QWidget* control, QWidget* parent) {
  auto* cell = new QWidget(parent);
  auto* layout = new QVBoxLayout(cell);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  auto* text = new QLabel(label, cell);
  text->setBuddy(control);
  layout->addWidget(text);
  control->setParent(cell);
  layout->addWidget(control);
  return cell;
}

}  // namespace

SettingsDialog::SettingsDialog(const ConversionSettings& settings, QWidget* owner,
                               const QString& previewInput)
    : QDialog(owner), values_(settings) {
  setWindowTitle(tr("Settings"));
  setModal(true);

  // Controls are made in the order of the form, which is also the tab order.
  auto* video = new QGroupBox(tr("Video Settings"), this);
  format_ = MakeList(video, kFormats);
  resolution_ = MakeList(video, kResolutions, true);
  framerate_ = MakeList(video, kFramerates);
  passes_ = MakeList(video, kPasses);
  videoBitrate_ = MakeList(video, kVideoBitrates, true);
  displayAspect_ = MakeList(video, kDisplayAspects);
  sourceAspect_ = MakeList(video, kSourceAspects);
  quality_ = MakeList(video, kQualities);
  h264Profile_ = MakeList(video, kH264Profiles);
  flip_ = new QCheckBox(tr("Flip"), video);
  deinterlace_ = MakeList(video, kDeinterlaceModes);
  inverseTelecine_ = MakeList(video, kInverseTelecineModes);
  subtitles_ = MakeList(video, kSubtitleChoices, true);
  subtitles_->setToolTip(tr("off, forced, a language (eng), a track number or a subtitle file"));
  subtitleCharset_ = MakeList(video, kSubtitleCharsets, true);
  subtitleCharset_->setToolTip(
      tr("The code page of subtitle files that are neither UTF-8 nor UTF-16; auto: the one "
         "of the system's language"));
  auto* videoGrid = new QGridLayout(video);
  videoGrid->addWidget(Labelled(tr("Format:"), format_, video), 0, 0);
  videoGrid->addWidget(Labelled(tr("Resolution:"), resolution_, video), 0, 1);
  videoGrid->addWidget(Labelled(tr("Framerate:"), framerate_, video), 0, 2);
  videoGrid->addWidget(Labelled(tr("Passes:"), passes_, video), 0, 3);
  videoGrid->addWidget(Labelled(tr("Bitrate:"), videoBitrate_, video), 1, 0);
  videoGrid->addWidget(Labelled(tr("Display Aspect Ratio:"), displayAspect_, video), 1, 1);
  videoGrid->addWidget(Labelled(tr("Source Aspect Ratio:"), sourceAspect_, video), 1, 2);
  videoGrid->addWidget(Labelled(tr("Quality:"), quality_, video), 1, 3);
  videoGrid->addWidget(flip_, 2, 0);
  videoGrid->addWidget(Labelled(tr("Deinterlace:"), deinterlace_, video), 2, 1);
  videoGrid->addWidget(Labelled(tr("Film (inverse telecine):"), inverseTelecine_, video), 2, 2);
  videoGrid->addWidget(Labelled(tr("Subtitles:"), subtitles_, video), 2, 3);
  // Beneath the subtitles it is read for.
  videoGrid->addWidget(Labelled(tr("Subtitle charset:"), subtitleCharset_, video), 3, 3);
  // Grid position, not the order of these calls, decides placement. The order of creation above
  // sets the tab order.
  videoGrid->addWidget(Labelled(tr("H.264 profile:"), h264Profile_, video), 3, 0);

  auto* audio = new QGroupBox(tr("Audio Settings"), this);
  audioBitrate_ = MakeList(audio, kAudioBitrates);
  channels_ = MakeList(audio, kChannels);
  sampleRate_ = MakeList(audio, kSampleRates);
  auto* audioGrid = new QGridLayout(audio);
  audioGrid->addWidget(Labelled(tr("Bitrate:"), audioBitrate_, audio), 0, 0);
  audioGrid->addWidget(Labelled(tr("Channels:"), channels_, audio), 0, 1);
  audioGrid->addWidget(Labelled(tr("Sample rate:"), sampleRate_, audio), 0, 2);
  audioLanguage_ = new QLineEdit(audio);
  audioLanguage_->setPlaceholderText(tr("default"));
  audioLanguage_->setToolTip(
      tr("a language (eng, fre, de ...) or a track number; empty = the "
         "file's default"));
  audioGrid->addWidget(Labelled(tr("Audio language:"), audioLanguage_, audio), 0, 3);
  // Column 4 takes the spare width, so the four audio cells stay at their natural size.
  audioGrid->setColumnStretch(4, 1);

  auto* other = new QGroupBox(tr("Other Settings"), this);
  parallelJobs_ = new QSpinBox(other);
  // kMaxParallelJobs also bounds the clamp in initialise, so a stored value outside the range
  // still shows.
  parallelJobs_->setRange(1, kMaxParallelJobs);
  parallelJobs_->setToolTip(
      tr("More files at once finish a queue sooner on a computer with "
         "several cores, and take more memory"));
  auto* parallelRow = new QHBoxLayout;
  auto* parallelLabel = new QLabel(tr("Files converted at the same time:"), other);
  parallelLabel->setBuddy(parallelJobs_);
  parallelRow->addWidget(parallelLabel);
  parallelRow->addWidget(parallelJobs_);
  parallelRow->addStretch(1);
  shutdown_ = new QCheckBox(tr("Shut down the computer when converting finished"), other);
  auto* otherLayout = new QVBoxLayout(other);
  otherLayout->addLayout(parallelRow);
  otherLayout->addWidget(shutdown_);

  auto* ok = new QPushButton(tr("OK"), this);
  ok->setDefault(true);
  auto* cancel = new QPushButton(tr("Cancel"), this);
  connect(ok, &QPushButton::clicked, this, &SettingsDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &SettingsDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);

  formatNote_ = new QLabel(this);
  formatNote_->setWordWrap(true);
  // Stays hidden until switchFormat has a change to report. applyPreset hides it again.
  formatNote_->hide();
  auto* settingsColumn = new QVBoxLayout;
  settingsColumn->addLayout(makePresetRow());
  settingsColumn->addWidget(video);
  settingsColumn->addWidget(formatNote_);
  settingsColumn->addWidget(audio);
  settingsColumn->addWidget(other);
  auto* body = new QHBoxLayout;
  body->addLayout(settingsColumn);
  body->addWidget(makePreviewBox(previewInput), 0, Qt::AlignTop);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(body);
  layout->addLayout(buttons);
  // The dialog resizes to its contents, so showing the format note makes it grow.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  ok->setToolTip(tr("Keep these settings for the files converted from now on (saved at once)"));
  cancel->setToolTip(tr("Leave the settings as they were"));

  // Order matters. initialise fills the controls before the format signal is connected, so loading
  // does not adapt the bitrate. fillPresetList reads the filled controls to find the matching
  // preset. watchControls comes after, so its connections miss the initial fill.
  initialise();
  explainControls();
  connect(format_, &QComboBox::currentIndexChanged, this, &SettingsDialog::switchFormat);
  fillPresetList({});
  watchControls();
  requestPreview();
}

SettingsDialog::~SettingsDialog() = default;

// values_.codec follows the list at once. The shown bitrate is read with the MPEG-4 rule whatever
// the new codec, and AdaptVideoBitrateToCodec then picks what the new codec allows. The list moves
// and the note appears only when that pick differs. An unreadable bitrate leaves the list alone
// and clears the note.
void SettingsDialog::switchFormat(int index) {
  const VideoCodec codec = VideoCodecFromInt(index);
  values_.codec = codec;
  h264Profile_->setEnabled(codec == VideoCodec::H264);
  const BitrateCheck shown = CheckVideoBitrate(
      EditableSelection(videoBitrate_), videoBitrate_->currentText().toStdString(),
      VideoCodec::Mpeg4);  // read by the widest rule: the new one decides
  QString note;
  if (shown.ok) {
    const FormatSwitch adapted = AdaptVideoBitrateToCodec(shown.videoBitrate, codec);
    if (adapted.videoBitrate != shown.videoBitrate) {
      // The adapted value is used as a list index, so it replaces any typed rate.
      videoBitrate_->setCurrentIndex(adapted.videoBitrate);
      note = QString::fromStdString(adapted.message);
    }
  }
  formatNote_->setText(note);
  formatNote_->setVisible(!note.isEmpty());
}

// Only the H.264 profile list is enabled or disabled here, following values_.codec. Any typed
// bitrate or resolution is lost with the refill.
void SettingsDialog::resetFormatLists() {
  videoBitrate_->clear();
  resolution_->clear();
  quality_->clear();
  videoBitrate_->addItems(kVideoBitrates);
  resolution_->addItems(kResolutions);
  videoBitrate_->setCurrentIndex(kDefaultVideoBitrateEntry);
  resolution_->setCurrentIndex(kDefaultResolutionEntry);
  quality_->addItems(kQualities);
  quality_->setCurrentIndex(kDefaultQualityEntry);
  h264Profile_->setEnabled(values_.codec == VideoCodec::H264);
}

// s refers to values_. The codec is written back after Select because an out-of-range stored codec
// falls back to entry 0, and resetFormatLists reads values_.codec.
void SettingsDialog::initialise() {
  const ConversionSettings& s = values_;
  Select(format_, ToInt(s.codec));
  values_.codec = VideoCodecFromInt(format_->currentIndex());
  resetFormatLists();
  // A value of 50 or more is a rate, so 600 shows "600 kbps". A smaller value is an index: it is
  // selected when the list has it (2 is "512 kbps") or shown as the table's rate when only
  // kVideoBitrateTable has it. A negative or larger value keeps the default entry.
  if (s.videoBitrate >= 50) {
    SetTyped(videoBitrate_, QStringLiteral("%1 kbps").arg(s.videoBitrate));
  } else if (s.videoBitrate >= 0 && s.videoBitrate < videoBitrate_->count()) {
    videoBitrate_->setCurrentIndex(s.videoBitrate);
  } else if (s.videoBitrate >= 0 && s.videoBitrate < static_cast<int>(kVideoBitrateTable.size())) {
    // Table entries the list does not offer are shown as the rate they stand for.
    SetTyped(videoBitrate_, QStringLiteral("%1 kbps").arg(
                                kVideoBitrateTable[static_cast<size_t>(s.videoBitrate)]));
  }
  Select(quality_, s.quality);
  Select(h264Profile_, ToInt(s.h264Profile));
  // The resolution is always set as typed text, for example 480 and 272 become "480x272", even
  // when it matches an entry.
  SetTyped(resolution_, QStringLiteral("%1x%2").arg(s.width).arg(s.height));
  Select(passes_, s.multipass);
  Select(framerate_, s.framerate);
  Select(displayAspect_, s.displayAspectRatio);
  Select(sourceAspect_, s.sourceAspectRatio);
  flip_->setChecked(s.flip != 0);
  Select(audioBitrate_, s.audioBitrate);
  // channels is a count; clamping to 1..2 before subtracting one makes 0 show as Mono and 6 as
  // Stereo.
  Select(channels_, std::clamp(s.channels, 1, 2) - 1);
  Select(sampleRate_, s.samplerate);
  shutdown_->setChecked(s.shutdown != 0);
  parallelJobs_->setValue(std::clamp(s.parallelJobs, 1, kMaxParallelJobs));
  Select(deinterlace_, s.deinterlace);
  Select(inverseTelecine_, s.inverseTelecine);
  SetTyped(subtitles_, QString::fromStdString(s.subtitles));
  // An empty stored charset shows as "auto", and controlValues turns "auto" back into empty.
  SetTyped(subtitleCharset_,
           s.subtitleCharset.empty() ? QString("auto") : QString::fromStdString(s.subtitleCharset));
  audioLanguage_->setText(QString::fromStdString(s.audioLanguage));
}

// The checks run in order and stop at the first failure: bitrate under the chosen format's rule,
// then the resolution text, then the charset. The dialog stays open, and values_ is untouched
// until every check passes.
void SettingsDialog::accept() {
  // The checks that controlValues() passes over quietly are told to the user here.
  const BitrateCheck bitrate = CheckVideoBitrate(EditableSelection(videoBitrate_),
                                                 videoBitrate_->currentText().toStdString(),
                                                 VideoCodecFromInt(format_->currentIndex()));
  if (!bitrate.ok) {
    ShowMessage(this, QString::fromUtf8(bitrate.message.c_str()));
    return;
  }
  const ResolutionCheck size = CheckResolutionText(resolution_->currentText().toStdString());
  if (!size.ok) {
    ShowMessage(this, QString::fromUtf8(size.message.c_str()));
    return;
  }
  const ConversionSettings result = controlValues();
  if (!IsSubtitleCharsetAllowed(result.subtitleCharset)) {
    ShowMessage(this, tr(kUnknownCharsetMessage));
    return;
  }
  values_ = result;
  QDialog::accept();
}

// An entry counts only while the text still equals its item. If "512 kbps" is edited to "500", the
// index may remain but the text differs, so the result is -1 and the text is parsed.
int EditableSelection(const QComboBox* box) {
  const int index = box->currentIndex();
  if (index >= 0 && box->itemText(index) == box->currentText()) return index;
  return -1;
}

bool EditSettings(QWidget* owner, ConversionSettings& settings, const QString& previewInput) {
  SettingsDialog dialog(settings, owner, previewInput);
  // On Cancel, settings stays as the caller passed it and nothing is saved.
  if (dialog.exec() != QDialog::Accepted) return false;
  settings = dialog.values();
  // The choices still hold for this session; only the file keeps its old content.
  if (SettingsFileIsReadOnly())
    ShowMessage(owner, QString::fromUtf8(kSettingsReadOnlyMessage));
  else
    SaveSettings(settings);
  return true;
}

}  // namespace qm
