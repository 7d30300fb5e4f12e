// The main window's preview: a frame of the selected row's file as its movie will show it
// on the PSP's screen, with a slider over the file's length. The frames are made on the
// renderer's thread; the window's thread only asks and shows.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include "engine/engine.h"

class QLabel;
class QSlider;
class QTimer;

namespace qm {

class PreviewRenderer;

class PreviewPane : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kPictureWidth = 240;  // half the PSP's screen
  static constexpr int kPictureHeight = 136;

  explicit PreviewPane(QWidget* parent);

  // The file and settings to show; an empty input path shows the hint instead. The same
  // file again keeps the slider where it is.
  void showFile(const JobSpec& spec);
  // The last frame shown, at the movie's own size; null when none.
  const QImage& picture() const { return picture_; }
  QSlider* slider() const { return slider_; }
  QLabel* status() const { return status_; }

 signals:
  void pictureShown();

 private:
  void request();
  void show(const QImage& picture, qint64 timeHns, qint64 durationHns, const QString& problem);

  JobSpec spec_;
  QImage picture_;
  QLabel* screen_ = nullptr;
  QSlider* slider_ = nullptr;
  QLabel* status_ = nullptr;
  QTimer* delay_ = nullptr;
  PreviewRenderer* renderer_ = nullptr;
};

}  // namespace qm
