/*
 * Draws a one-line text panel itself: a flat fill in the chosen colour, a one-pixel sunken edge,
 * and the text left-aligned and vertically centred. setText repaints synchronously, while
 * setBackgroundColor only schedules an update.
 */
#include "ui/status_line.h"

#include <QPainter>

namespace qm {

StatusLine::StatusLine(QWidget* parent) : QWidget(parent) {
  // paintEvent fills the whole rectangle, so Qt need not clear it first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void StatusLine::setBackgroundColor(const QColor& color) {
  background_ = color;
  update();
}

void StatusLine::setText(const QString& text) {
  // Text beyond 512 characters is dropped.
  text_ = text.left(512);
  repaint();
}

void StatusLine::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), background_);
  // A thin sunken edge, like a static control's.
  const QRect r = rect().adjusted(0, 0, -1, -1);
  p.setPen(QColor(128, 128, 128));
  p.drawLine(r.topLeft(), r.topRight());
  p.drawLine(r.topLeft(), r.bottomLeft());
  p.setPen(Qt::white);
  p.drawLine(r.topRight(), r.bottomRight());
  p.drawLine(r.bottomLeft(), r.bottomRight());
  p.setPen(palette().color(QPalette::WindowText));
  p.drawText(rect().adjusted(5, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
             text_);
}

}  // namespace qm
