// The row of square image buttons under the caption.
#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <vector>

namespace qm {

class ButtonBar : public QWidget {
  Q_OBJECT

 public:
  struct Button {
    int commandId;
    QString tooltip;
  };

  // strip: the buttons' images side by side, each as wide as the strip is high; pixels of
  // keyColor are transparent. A click posts the button's command id to the parent widget.
  ButtonBar(const QImage& strip, const QColor& keyColor, std::vector<Button> buttons,
            QWidget* parent);

  void setBackgroundColor(const QColor& color);
  // Repaints only that button, and only when the flag changes.
  void setCommandEnabled(int commandId, bool enabled);
  bool isCommandEnabled(int commandId) const;

  int buttonCount() const { return static_cast<int>(buttons_.size()); }
  int buttonSize() const { return buttonSize_; }
  int hoverIndex() const { return hoverIndex_; }
  int pressedIndex() const { return pressedIndex_; }
  // Index of the button whose square holds point (bar coordinates), or -1.
  int buttonAt(const QPoint& point) const;
  QRect buttonRect(int index) const;
  // Position of the button with that command id, or -1.
  int indexOf(int commandId) const;

  QSize sizeHint() const override;
  // The button the keyboard acts on while the bar has the focus, or -1.
  int focusIndex() const { return focusIndex_; }
  // A button's tooltip: "Start Convert (F5)".
  QString tooltip(int commandId) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  void repaintButton(int index);
  void press(const QPoint& point);
  // Ends a press; posts the command only when asked and the mouse is still on the button.
  void endPress(bool post, const QPoint& point);
  void renderBuffer();
  // The next enabled button after `from` in direction step (+1 or -1), or -1.
  int nextEnabled(int from, int step) const;
  void setFocusIndex(int index);

  std::vector<Button> buttons_;
  std::vector<QPixmap> images_;
  std::vector<QPixmap> disabledImages_;
  std::vector<int> enabled_;
  QColor background_{214, 219, 235};
  int buttonSize_ = 32;
  int hoverIndex_ = -1;
  int pressedIndex_ = -1;
  bool pressing_ = false;
  int focusIndex_ = -1;
  QPixmap buffer_;
};

}  // namespace qm
