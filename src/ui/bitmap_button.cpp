/*
 * A button painted from one of three pixmaps, chosen by whether it is down, hovered while enabled,
 * or neither. Clicks, including Enter on a focused button, reach the clicked signal, whose handler
 * passes the command id and target to PostCommand. Focus and hover events only record state and
 * schedule a repaint; paintEvent reads that state through currentImageIndex. The two frame
 * functions draw one-pixel bevel edges for callers that build button images.
 */
#include "ui/bitmap_button.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include "ui/command_ids.h"

namespace qm {

// Light on the top and left edges, dark on the right and bottom; DrawSunkenFrame swaps the two
// colours.
void DrawRaisedFrame(QPainter& painter, const QRect& rect) {
  painter.setPen(Qt::white);
  painter.drawLine(rect.topLeft(), rect.topRight());
  painter.drawLine(rect.topLeft(), rect.bottomLeft());
  painter.setPen(Qt::black);
  painter.drawLine(rect.topRight(), rect.bottomRight());
  painter.drawLine(rect.bottomLeft(), rect.bottomRight());
}

void DrawSunkenFrame(QPainter& painter, const QRect& rect) {
  painter.setPen(Qt::black);
  painter.drawLine(rect.topLeft(), rect.topRight());
  painter.drawLine(rect.topLeft(), rect.bottomLeft());
  painter.setPen(Qt::white);
  painter.drawLine(rect.topRight(), rect.bottomRight());
  painter.drawLine(rect.bottomLeft(), rect.bottomRight());
}

BitmapButton::BitmapButton(int commandId, QObject* commandTarget, QWidget* parent)
    : QAbstractButton(parent), commandId_(commandId), commandTarget_(commandTarget) {
  // A mouse click does not move the keyboard focus onto the button.
  setFocusPolicy(Qt::NoFocus);
  connect(this, &QAbstractButton::clicked, this,
          [this] { PostCommand(commandTarget_, commandId_); });
}

void BitmapButton::setImages(const std::array<QPixmap, 3>& images, int normalIndex,
                             int pressedIndex, int hoverIndex) {
  images_ = images;
  normalIndex_ = normalIndex;
  pressedIndex_ = pressedIndex;
  hoverIndex_ = hoverIndex;
  update();
}

int BitmapButton::currentImageIndex() const {
  // Pressed wins over hover, and a disabled button never shows its hover image.
  if (isDown()) return pressedIndex_;
  if (hovered_ && isEnabled()) return hoverIndex_;
  return normalIndex_;
}

QSize BitmapButton::sizeHint() const {
  // Sized by the first image; 16 by 16 until images are set.
  return images_[0].isNull() ? QSize(16, 16) : images_[0].size();
}

void BitmapButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPixmap& image = images_[static_cast<size_t>(currentImageIndex())];
  if (!image.isNull()) painter.drawPixmap(0, 0, image);
  if (hasFocus()) {
    // A keyboard user must see where Space and Enter will act.
    QStyleOptionFocusRect option;
    option.initFrom(this);
    // Inset 3 pixels so the focus frame sits inside the picture's edge.
    option.rect = rect().adjusted(3, 3, -3, -3);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
  }
}

// Space is the abstract button's own; Enter presses a focused button as well.
void BitmapButton::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      event->modifiers() == Qt::NoModifier) {
    click();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void BitmapButton::focusInEvent(QFocusEvent* event) {
  // Repaint so the focus frame appears or disappears with the focus.
  update();
  QAbstractButton::focusInEvent(event);
}

void BitmapButton::focusOutEvent(QFocusEvent* event) {
  update();
  QAbstractButton::focusOutEvent(event);
}

void BitmapButton::enterEvent(QEnterEvent* event) {
  // hovered_ is the only hover record; paint reads it through currentImageIndex.
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void BitmapButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

}  // namespace qm
