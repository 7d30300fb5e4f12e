// The settings dialog's preview: a frame of the chosen file as the movie will show it,
// rendered off the window's thread and redone shortly after each change of a setting.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "engine/engine.h"
#include "ui/preview_renderer.h"
#include "ui/settings_dialog.h"

namespace qm {

namespace {

// The PSP's screen; the preview shows the movie's picture stretched over it as the PSP does.
constexpr int kScreenWidth = 480;
constexpr int kScreenHeight = 272;
// Settings typed or clicked in a row make one new frame, not one each.
constexpr int kPreviewDelayMs = 200;

QString TimeText(qint64 timeHns) {
  const qint64 seconds = timeHns / 10'000'000;
  return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

QGroupBox* SettingsDialog::makePreviewBox(const QString& input) {
  previewInput_ = input;
  previewBox_ = new QGroupBox(tr("Preview"), this);
  previewPicture_ = new QLabel(previewBox_);
  previewPicture_->setFixedSize(kScreenWidth, kScreenHeight);
  previewPicture_->setAlignment(Qt::AlignCenter);
  previewPicture_->setStyleSheet(QStringLiteral("background: black; color: #d6dbeb;"));
  previewPicture_->setWordWrap(true);
  previewSlider_ = new QSlider(Qt::Horizontal, previewBox_);
  previewSlider_->setRange(0, 0);
  previewStatus_ = new QLabel(previewBox_);
  auto* layout = new QVBoxLayout(previewBox_);
  layout->addWidget(previewPicture_);
  layout->addWidget(previewSlider_);
  layout->addWidget(previewStatus_);
  previewDelay_ = new QTimer(this);
  previewDelay_->setSingleShot(true);
  previewDelay_->setInterval(kPreviewDelayMs);
  connect(previewDelay_, &QTimer::timeout, this, &SettingsDialog::requestPreview);
  connect(previewSlider_, &QSlider::valueChanged, this, &SettingsDialog::schedulePreview);
  previewBox_->setVisible(!input.isEmpty());
  if (!input.isEmpty()) {
    renderer_ = new PreviewRenderer(this);
    connect(renderer_, &PreviewRenderer::rendered, this, &SettingsDialog::showPreview);
  }
  return previewBox_;
}

void SettingsDialog::watchControls() {
  const auto changed = [this] {
    showMatchingPreset();
    schedulePreview();
  };
  for (QComboBox* box : findChildren<QComboBox*>()) {
    if (box == presetList_) continue;
    connect(box, &QComboBox::currentIndexChanged, this, changed);
    connect(box, &QComboBox::editTextChanged, this, changed);
  }
  for (QCheckBox* box : findChildren<QCheckBox*>())
    connect(box, &QCheckBox::toggled, this, changed);
  for (QLineEdit* edit : findChildren<QLineEdit*>()) {
    if (qobject_cast<QComboBox*>(edit->parent()) == nullptr) {
      connect(edit, &QLineEdit::textChanged, this, changed);
    }
  }
  for (QSpinBox* box : findChildren<QSpinBox*>()) {
    connect(box, &QSpinBox::valueChanged, this, changed);
  }
}

void SettingsDialog::schedulePreview() {
  if (renderer_ != nullptr && !applyingPreset_) previewDelay_->start();
}

void SettingsDialog::requestPreview() {
  if (renderer_ == nullptr) return;
  previewStatus_->setText(tr("Making the picture..."));
  const JobSpec spec = MakeJobSpec(controlValues(), previewInput_.toStdString(), {});
  // The slider counts milliseconds.
  renderer_->request(spec, int64_t{previewSlider_->value()} * 10'000);
}

void SettingsDialog::showPreview(const QImage& picture, qint64 timeHns, qint64 durationHns,
                                 const QString& problem) {
  if (!problem.isEmpty()) {
    previewImage_ = QImage();
    previewPicture_->setPixmap({});
    previewPicture_->setText(tr("No preview: %1").arg(problem));
    previewStatus_->clear();
    return;
  }
  previewImage_ = picture;
  previewPicture_->setPixmap(QPixmap::fromImage(picture.scaled(
      kScreenWidth, kScreenHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
  const int durationMs = static_cast<int>(std::min<qint64>(durationHns / 10'000, INT32_MAX));
  if (durationMs > 0 && previewSlider_->maximum() == 0) {
    const QSignalBlocker quiet(previewSlider_);
    previewSlider_->setRange(0, durationMs);
    previewSlider_->setPageStep(std::max(durationMs / 10, 1));
    // The first picture of a film is often black: a tenth of the way in tells more.
    previewSlider_->setValue(durationMs / 10);
    schedulePreview();
  }
  previewStatus_->setText(tr("%1 of %2, %3 x %4 pixels")
                              .arg(TimeText(timeHns), TimeText(durationHns))
                              .arg(picture.width())
                              .arg(picture.height()));
}

}  // namespace qm
