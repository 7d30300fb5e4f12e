/*
 * A single widget that draws a row of square buttons cut from one picture strip, instead of one
 * child widget per button. The constructor cuts each square, makes the key colour transparent and
 * prepares a dimmed copy for the disabled state. The vectors images_, disabledImages_ and enabled_
 * are indexed like buttons_, and hoverIndex_, pressedIndex_ and focusIndex_ point into them, -1
 * meaning none. Mouse press and release, or Space and Enter on the focused button, send the
 * button's command to the parent widget through PostCommand. Every state change repaints only the
 * squares affected; paintEvent draws the whole row off screen first.
 */
#include "ui/button_bar.h"

#include <QBitmap>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QToolTip>

#include "ui/bitmap_button.h"
#include "ui/command_ids.h"

namespace qm {
namespace {

// The disabled look: every visible pixel mixed 25 % towards the key colour.
QPixmap Blend25(const QImage& image, const QColor& keyColor) {
  // Converted to ARGB32 so scanLine can be read as 32-bit QRgb values with alpha.
  QImage blended = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < blended.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(blended.scanLine(y));
    for (int x = 0; x < blended.width(); ++x) {
      const QRgb px = line[x];
      // Pixels already made transparent stay transparent, so the keyed-out background is not
      // dimmed into a visible colour.
      if (qAlpha(px) == 0) continue;
      // Three parts image to one part key colour per channel, e.g. red 200 with a key red of 0
      // gives (600 + 0) / 4 = 150; alpha is kept.
      line[x] = qRgba((qRed(px) * 3 + keyColor.red()) / 4, (qGreen(px) * 3 + keyColor.green()) / 4,
                      (qBlue(px) * 3 + keyColor.blue()) / 4, qAlpha(px));
    }
  }
  return QPixmap::fromImage(blended);
}

}  // namespace

ButtonBar::ButtonBar(const QImage& strip, const QColor& keyColor, std::vector<Button> buttons,
                     QWidget* parent)
    : QWidget(parent), buttons_(std::move(buttons)) {
  // Squares are as wide as the strip is high; a 352 by 32 strip gives imageCount 352 / 32 = 11.
  buttonSize_ = strip.height();
  const int imageCount = buttonSize_ > 0 ? strip.width() / buttonSize_ : 0;
  // A strip with fewer images than buttons leaves the extra buttons blank, not missing.
  for (size_t i = 0; i < buttons_.size(); ++i) {
    QImage image(buttonSize_, buttonSize_, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    if (static_cast<int>(i) < imageCount) {
      image = strip.copy(static_cast<int>(i) * buttonSize_, 0, buttonSize_, buttonSize_)
                  .convertToFormat(QImage::Format_ARGB32);
      for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
          // Only the RGB bits are compared, so the key matches whatever alpha the converted pixel
          // carries; a match becomes 0, fully transparent.
          if ((line[x] & 0xFFFFFF) == (keyColor.rgb() & 0xFFFFFF)) line[x] = 0;
        }
      }
    }
    images_.push_back(QPixmap::fromImage(image));
    disabledImages_.push_back(Blend25(image, keyColor));
    // Every button starts enabled.
    enabled_.push_back(1);
  }
  // Hover needs move events without a button held down.
  setMouseTracking(true);
  // paintEvent fills its whole rectangle itself, so Qt need not erase the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Tab walks through the buttons one by one; a click does not take the focus from the list.
  setFocusPolicy(Qt::TabFocus);
}

QString ButtonBar::tooltip(int commandId) const {
  const int index = indexOf(commandId);
  return index >= 0 ? buttons_[static_cast<size_t>(index)].tooltip : QString();
}

int ButtonBar::nextEnabled(int from, int step) const {
  // The search starts one step past from: from -1 with step 1 checks index 0 first, from
  // buttonCount() with step -1 checks the last index first. It returns -1 when no enabled button
  // lies in that direction.
  for (int i = from + step; i >= 0 && i < buttonCount(); i += step) {
    if (enabled_[static_cast<size_t>(i)] != 0) return i;
  }
  return -1;
}

void ButtonBar::setFocusIndex(int index) {
  // Repaints the old and the new square so both focus frames are updated.
  if (index == focusIndex_) return;
  repaintButton(focusIndex_);
  focusIndex_ = index;
  repaintButton(focusIndex_);
}

void ButtonBar::focusInEvent(QFocusEvent* event) {
  // Entering with Shift+Tab lands on the last button, otherwise on the first.
  const bool backwards = event->reason() == Qt::BacktabFocusReason;
  const bool tabbed = event->reason() == Qt::TabFocusReason || backwards;
  // The remembered index is also replaced when it is none or its button has been disabled since;
  // it may end as -1 when no button is enabled.
  if (tabbed || focusIndex_ < 0 || !enabled_[static_cast<size_t>(focusIndex_)]) {
    setFocusIndex(backwards ? nextEnabled(buttonCount(), -1) : nextEnabled(-1, 1));
  }
  QWidget::focusInEvent(event);
}

void ButtonBar::focusOutEvent(QFocusEvent* event) {
  repaintButton(focusIndex_);
  QWidget::focusOutEvent(event);
}

bool ButtonBar::focusNextPrevChild(bool next) {
  if (hasFocus()) {
    // Tab inside the bar moves between enabled buttons; past the first or last one the base class
    // moves the focus out of the bar.
    const int index = nextEnabled(focusIndex_, next ? 1 : -1);
    if (index >= 0) {
      setFocusIndex(index);
      return true;
    }
  }
  return QWidget::focusNextPrevChild(next);
}

void ButtonBar::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // The keypad modifier is accepted too, so the keypad's arrows and Enter act like the main keys.
  if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
    if (key == Qt::Key_Left || key == Qt::Key_Right) {
      const int index = nextEnabled(focusIndex_, key == Qt::Key_Right ? 1 : -1);
      // At either end the arrow keys stop; the focus does not wrap round.
      if (index >= 0) setFocusIndex(index);
      return;
    }
    if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) &&
        focusIndex_ >= 0 && enabled_[static_cast<size_t>(focusIndex_)]) {
      PostCommand(parentWidget(), buttons_[static_cast<size_t>(focusIndex_)].commandId);
      return;
    }
  }
  QWidget::keyPressEvent(event);
}

void ButtonBar::setBackgroundColor(const QColor& color) {
  background_ = color;
  update();
}

QSize ButtonBar::sizeHint() const {
  // One row: buttonCount() squares of buttonSize_ pixels.
  return QSize(buttonCount() * buttonSize_, buttonSize_);
}

QRect ButtonBar::buttonRect(int index) const {
  return QRect(index * buttonSize_, 0, buttonSize_, buttonSize_);
}

int ButtonBar::buttonAt(const QPoint& point) const {
  // x below 0 is rejected first because integer division truncates towards zero: x = -5 gives -5 /
  // 32 = 0 and would hit button 0.
  if (point.y() < 0 || point.y() >= buttonSize_ || point.x() < 0) return -1;
  const int index = point.x() / buttonSize_;
  return index < buttonCount() ? index : -1;
}

int ButtonBar::indexOf(int commandId) const {
  for (size_t i = 0; i < buttons_.size(); ++i) {
    if (buttons_[i].commandId == commandId) return static_cast<int>(i);
  }
  return -1;
}

void ButtonBar::setCommandEnabled(int commandId, bool enabled) {
  for (size_t i = 0; i < buttons_.size(); ++i) {
    if (buttons_[i].commandId != commandId) continue;
    // Only the first button with that command is changed, and nothing is repainted when its state
    // is already the requested one; an unknown id changes nothing.
    if (enabled_[i] == static_cast<int>(enabled)) return;
    enabled_[i] = enabled ? 1 : 0;
    repaintButton(static_cast<int>(i));
    return;
  }
}

bool ButtonBar::isCommandEnabled(int commandId) const {
  for (size_t i = 0; i < buttons_.size(); ++i) {
    if (buttons_[i].commandId == commandId) return enabled_[i] != 0;
  }
  // An unknown command reads as disabled.
  return false;
}

void ButtonBar::repaintButton(int index) {
  if (index >= 0 && index < buttonCount()) update(buttonRect(index));
}

void ButtonBar::renderBuffer() {
  const int count = buttonCount();
  // At least one pixel wide, as a bar with no buttons would otherwise ask for a zero-width pixmap;
  // the buffer is recreated only when the size changes.
  if (buffer_.size() != QSize(std::max(1, count * buttonSize_), buttonSize_)) {
    buffer_ = QPixmap(std::max(1, count * buttonSize_), buttonSize_);
  }
  QPainter p(&buffer_);
  // Per square: background, picture (dimmed when disabled), focus frame, then a sunken frame for
  // the pressed button or a raised one for the hovered button; disabled buttons get neither frame.
  for (int i = 0; i < count; ++i) {
    const QRect square = buttonRect(i);
    p.fillRect(square, background_);
    const bool on = enabled_[static_cast<size_t>(i)] != 0;
    p.drawPixmap(square.topLeft(),
                 on ? images_[static_cast<size_t>(i)] : disabledImages_[static_cast<size_t>(i)]);
    if (i == focusIndex_ && hasFocus()) {
      QStyleOptionFocusRect option;
      option.initFrom(this);
      option.rect = square.adjusted(2, 2, -2, -2);
      style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
    }
    if (!on) continue;
    if (i == pressedIndex_) {
      DrawSunkenFrame(p, square);
    } else if (i == hoverIndex_) {
      DrawRaisedFrame(p, square);
    }
  }
}

void ButtonBar::paintEvent(QPaintEvent* event) {
  // All buttons go into one off-screen picture first and reach the screen in one copy, so
  // a hover change never flickers.
  renderBuffer();
  QPainter p(this);
  // The area past the last button has no buffer content, so it gets the background colour here.
  p.fillRect(event->rect(), background_);
  p.drawPixmap(0, 0, buffer_);
}

void ButtonBar::mouseMoveEvent(QMouseEvent* event) {
  const int old = hoverIndex_;
  // While a press is held the hover index stays on the pressed button, so moving away does not
  // move the highlight to another button.
  if (!pressing_) {
    const int index = buttonAt(event->position().toPoint());
    hoverIndex_ = (index >= 0 && enabled_[static_cast<size_t>(index)]) ? index : -1;
  }
  if (hoverIndex_ != old) {
    repaintButton(old);
    repaintButton(hoverIndex_);
  }
}

void ButtonBar::press(const QPoint& point) {
  const int index = buttonAt(point);
  if (index < 0 || !enabled_[static_cast<size_t>(index)]) return;
  // Repaint the old hover square first, as hover moves to the pressed button.
  repaintButton(hoverIndex_);
  pressedIndex_ = index;
  hoverIndex_ = index;
  pressing_ = true;
  repaintButton(index);
}

void ButtonBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) press(event->position().toPoint());
}

void ButtonBar::mouseDoubleClickEvent(QMouseEvent* event) {
  // A quick second click arrives as a double-click event, so it presses like a normal click.
  if (event->button() == Qt::LeftButton) press(event->position().toPoint());
}

void ButtonBar::endPress(bool post, const QPoint& point) {
  if (!pressing_) return;
  const int index = pressedIndex_;
  // A command is sent only when the release falls inside the square that was pressed and that
  // button is still enabled; pressing button 2 and releasing over button 3 sends nothing.
  if (post && buttonRect(index).contains(point) && enabled_[static_cast<size_t>(index)]) {
    PostCommand(parentWidget(), buttons_[static_cast<size_t>(index)].commandId);
  }
  pressedIndex_ = -1;
  pressing_ = false;
  repaintButton(index);
}

void ButtonBar::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) endPress(true, event->position().toPoint());
}

void ButtonBar::leaveEvent(QEvent* event) {
  // Repaint first, while hoverIndex_ still names the square that loses its raised frame.
  repaintButton(hoverIndex_);
  hoverIndex_ = -1;
  QWidget::leaveEvent(event);
}

// Losing the mouse (the window deactivated, the bar hidden or disabled) ends a press
// without a command, as the press can no longer be released on the button.
void ButtonBar::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) endPress(false, {});
  if (event->type() == QEvent::EnabledChange && !isEnabled()) endPress(false, {});
  QWidget::changeEvent(event);
}

void ButtonBar::hideEvent(QHideEvent* event) {
  endPress(false, {});
  QWidget::hideEvent(event);
}

bool ButtonBar::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    // The tooltip is tied to the button's square, so it is hidden when the mouse leaves that
    // square; outside every button the event is ignored and any shown tip is hidden.
    const int index = buttonAt(help->pos());
    if (index >= 0) {
      QToolTip::showText(help->globalPos(), buttons_[static_cast<size_t>(index)].tooltip, this,
                         buttonRect(index));
    } else {
      QToolTip::hideText();
      event->ignore();
    }
    return true;
  }
  return QWidget::event(event);
}

}  // namespace qm
