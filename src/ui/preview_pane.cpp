/*
 * Shows one frame of a queue file, scaled to the pane's fixed picture size, with a slider to
 * choose where in the file the frame is taken. showFile and slider moves only restart a
 * single-shot timer; when it fires, request asks PreviewRenderer for a frame at the slider's time.
 * The renderer answers through its rendered signal into show, which draws the frame or the
 * problem, fills in the slider's range from the file's length on the first frame of a file, and
 * emits pictureShown. Times arrive in 100-nanosecond units, while the slider counts milliseconds.
 */
#include "ui/preview_pane.h"

#include <QLabel>
#include <QPixmap>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

#include "ui/preview_renderer.h"

namespace qm {
namespace {

// Slider moves in a row make one new frame, not one each.
constexpr int kDelayMs = 150;

// 754,000,000 units are 75 seconds, giving "1:15". Minutes are not carried into hours: 3,700
// seconds gives "61:40".
QString TimeText(qint64 timeHns) {
  const qint64 seconds = timeHns / 10'000'000;
  return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

PreviewPane::PreviewPane(QWidget* parent) : QWidget(parent) {
  screen_ = new QLabel(this);
  screen_->setFixedSize(kPictureWidth, kPictureHeight);
  screen_->setAlignment(Qt::AlignCenter);
  screen_->setWordWrap(true);
  screen_->setStyleSheet(QStringLiteral("background: black; color: #d6dbeb;"));
  screen_->setToolTip(tr("A frame of the selected file as its movie will show it on the PSP"));
  slider_ = new QSlider(Qt::Horizontal, this);
  slider_->setRange(0, 0);
  slider_->setToolTip(tr("Where in the file the frame is taken"));
  status_ = new QLabel(this);
  status_->setWordWrap(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(screen_);
  layout->addWidget(slider_);
  layout->addWidget(status_);
  layout->addStretch(1);
  delay_ = new QTimer(this);
  delay_->setSingleShot(true);
  delay_->setInterval(kDelayMs);
  connect(delay_, &QTimer::timeout, this, &PreviewPane::request);
  // Each slider change restarts the timer, so only a position held for 150 ms leads to a request.
  connect(slider_, &QSlider::valueChanged, delay_, qOverload<>(&QTimer::start));
  renderer_ = new PreviewRenderer(this);
  connect(renderer_, &PreviewRenderer::rendered, this, &PreviewPane::show);
  // Starts in the empty state, with its prompt text and a slider of range 0.
  showFile({});
}

void PreviewPane::showFile(const JobSpec& spec) {
  // Compared before spec_ is replaced. The same file with new settings keeps its slider range and
  // position, and is rendered again at that point.
  const bool sameFile = spec.inputPath == spec_.inputPath;
  spec_ = spec;
  if (spec_.inputPath.empty()) {
    // Stopping the timer keeps a request that is still pending from firing for a file that is no
    // longer shown.
    delay_->stop();
    picture_ = QImage();
    screen_->setPixmap({});
    screen_->setText(tr("Select a file to see a frame of its movie"));
    status_->clear();
    const QSignalBlocker quiet(slider_);
    slider_->setRange(0, 0);
    return;
  }
  if (!sameFile) {
    const QSignalBlocker quiet(slider_);
    slider_->setRange(0, 0);  // the file's length comes with its first frame
  }
  delay_->start();
}

void PreviewPane::request() {
  if (spec_.inputPath.empty()) return;
  status_->setText(tr("Making the picture..."));
  // The slider counts milliseconds.
  renderer_->request(spec_, int64_t{slider_->value()} * 10'000);
}

void PreviewPane::show(const QImage& picture, qint64 timeHns, qint64 durationHns,
                       const QString& problem) {
  // A frame that arrives after the pane was emptied is dropped.
  if (spec_.inputPath.empty()) return;
  if (!problem.isEmpty()) {
    picture_ = QImage();
    screen_->setPixmap({});
    screen_->setText(tr("No preview: %1").arg(problem));
    status_->clear();
    return;
  }
  picture_ = picture;
  // The PSP stretches the movie's picture over its screen.
  screen_->setPixmap(QPixmap::fromImage(picture.scaled(
      kPictureWidth, kPictureHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
  // Capped at INT_MAX because the slider holds an int. A 90-minute file has 54,000,000,000 units,
  // which is 5,400,000 ms.
  const int durationMs = static_cast<int>(std::min<qint64>(durationHns / 10'000, INT_MAX));
  // A maximum of 0 means the file's length is not known yet, so only the first frame of a file
  // sets it. For 5,400,000 ms, the value and the page step both become 540,000.
  if (durationMs > 0 && slider_->maximum() == 0) {
    const QSignalBlocker quiet(slider_);
    slider_->setRange(0, durationMs);
    slider_->setPageStep(std::max(durationMs / 10, 1));
    // The first picture of a film is often black: a tenth of the way in tells more.
    slider_->setValue(durationMs / 10);
    // The value was set with signals blocked, so the timer is started here to render the frame at
    // the new position.
    delay_->start();
  }
  status_->setText(tr("%1 of %2, %3 x %4 pixels")
                       .arg(TimeText(timeHns), TimeText(durationHns))
                       .arg(picture.width())
                       .arg(picture.height()));
  // Emitted only when a picture was drawn, not when the renderer reported a problem.
  emit pictureShown();
}

}  // namespace qm
