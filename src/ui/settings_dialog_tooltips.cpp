// What every control of the settings dialog does, and what the PSP needs of it.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

#include "ui/settings_dialog.h"

namespace qm {

// Gives each control its hover text, with every string passed through tr(). Every member is
// dereferenced, so this must run after the controls and the preview box exist. makePreviewBox
// creates previewSlider_ and previewPicture_ even when there is no input file; it only hides the
// box then.
void SettingsDialog::explainControls() {
  // The preset list is the one combo box that watchControls leaves unconnected, so choosing a
  // preset does not by itself schedule a preview.
  presetList_->setToolTip(
      tr("Ready-made settings: every PSP at 368x208, the full screen at 480x272 (PSP firmware "
         "3.30 or later), and the presets you saved"));
  savePreset_->setToolTip(tr("Save the settings shown here as a preset with a name of your own"));
  deletePreset_->setToolTip(
      tr("Remove the chosen preset of your own (the built-in ones stay); the settings shown "
         "here stay as they are"));
  // The 768 kbit/s ceiling is the one CheckTypedBitrate applies when format is 0.
  format_->setToolTip(
      tr("The video format: MPEG4 (MPEG-4 Part 2) plays on every PSP; H264 gives a better "
         "picture at the same bitrate, at most 768 kbit/s"));
  // The 76800-pixel figure is the 320 x 240 area that CheckResolutionText takes as its limit, and
  // that check also rounds each side up to a multiple of 8.
  resolution_->setToolTip(
      tr("The movie's picture size, width x height, rounded up to multiples of 8. At most "
         "76800 pixels (320x240, or 368x208 for a wide picture) play on every PSP; 480x272 "
         "fills the screen and needs PSP firmware 3.30 or later"));
  framerate_->setToolTip(
      tr("Pictures per second in the movie; \"same as input\" keeps the file's own, up to the "
         "30 the PSP plays"));
  passes_->setToolTip(
      tr("Two passes read the file twice and share the bitrate out better over the movie; "
         "one pass takes half the time"));
  // Typed text goes through CheckTypedBitrate, which reads only the leading digits: "300 kbps"
  // gives 300, and "40" is refused as under 50.
  videoBitrate_->setToolTip(
      tr("Kilobits per second of picture: more gives a better picture and a larger file. "
         "Choose an entry or type a number: 50 to 768 kbit/s for H264, 50 or more for MPEG4"));
  displayAspect_->setToolTip(
      tr("The shape of the screen the movie is made for: 16:9 is the PSP's own screen. "
         "Black bars keep the picture's shape"));
  sourceAspect_->setToolTip(
      tr("The shape of the file's picture; Auto takes it from the file. Choose one when a "
         "file's picture comes out stretched"));
  quality_->setToolTip(
      tr("How hard the MPEG4 encoder works on each picture: higher is slower and looks better "
         "at the same bitrate (not used for H264)"));
  flip_->setToolTip(tr("Turn the picture upside down, for a file recorded upside down"));
  deinterlace_->setToolTip(
      tr("Weave the two fields of interlaced video (TV recordings, DVDs) into whole pictures: "
         "Auto does it when the frames say they are interlaced"));
  inverseTelecine_->setToolTip(
      tr("Bring a film stored as 29.97 interlaced pictures (the 3:2 pattern of NTSC DVDs) back "
         "to its own 23.976 pictures, each film frame once: Auto does it when the file's first "
         "pictures show the pattern"));
  subtitles_->setToolTip(
      tr("Subtitles burnt into the picture: off, forced (a track marked forced, if any), a "
         "language (eng), a track number, or a .srt, .ass, .ssa or .vtt file"));
  audioBitrate_->setToolTip(
      tr("Kilobits per second of AAC sound: 128 suits music, 64 is enough for speech"));
  channels_->setToolTip(tr("Mono or stereo sound; the PSP plays at most two channels"));
  sampleRate_->setToolTip(
      tr("Samples per second of the sound; \"same as input\" takes the file's, or the nearest "
         "the PSP plays below it (24000, 32000, 44100 or 48000 Hz)"));
  audioLanguage_->setToolTip(
      tr("The sound track to take: a language (eng, fre, de ...) or a track number; empty "
         "takes the file's default track"));
  parallelJobs_->setToolTip(
      tr("More files at once finish a queue sooner on a computer with several cores, and "
         "take more memory"));
  // This matches LoadSettings, which resets shutdown to 0 on every load whatever the file holds.
  shutdown_->setToolTip(
      tr("Power the computer off when the last file of the queue is converted (no dialog is "
         "shown then); not kept after the program is closed"));
  // The slider counts milliseconds, and its range comes from the file's duration when the first
  // frame is rendered. Moving it schedules a new frame after the preview delay.
  previewSlider_->setToolTip(tr("Where in the file the preview's frame is taken"));
  // The label is fixed at 480 x 272, and showPreview stretches each frame to it ignoring aspect,
  // so any bars come from the settings rather than the label.
  previewPicture_->setToolTip(
      tr("The frame as the movie will show it on the PSP's screen: size, bars, turning, "
         "deinterlacing and subtitles"));
}

}  // namespace qm
