// A push button drawn from three images: normal, pressed and hover.
#pragma once

#include <QAbstractButton>
#include <QPixmap>
#include <array>

namespace qm {

class BitmapButton : public QAbstractButton {
  Q_OBJECT

 public:
  // A click posts commandId to commandTarget (usually the top-level window).
  BitmapButton(int commandId, QObject* commandTarget, QWidget* parent);

  // images holds the three pictures; the indices say which one each state shows.
  void setImages(const std::array<QPixmap, 3>& images, int normalIndex, int pressedIndex,
                 int hoverIndex);
  int commandId() const { return commandId_; }
  void setCommandId(int commandId) { commandId_ = commandId; }
  // The image index the button shows right now.
  int currentImageIndex() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  int commandId_;
  QObject* commandTarget_;
  std::array<QPixmap, 3> images_;
  int normalIndex_ = 0;
  int pressedIndex_ = 1;
  int hoverIndex_ = 2;
  bool hovered_ = false;
};

// Frames drawn on button images: raised = light top and left, dark right and bottom.
void DrawRaisedFrame(QPainter& painter, const QRect& rect);
void DrawSunkenFrame(QPainter& painter, const QRect& rect);

}  // namespace qm
