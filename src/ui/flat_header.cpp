/*
 * Draws a horizontal header in which each section is a raised frame filled with one background
 * colour. Text takes the model's TextAlignmentRole, or the default left alignment, and sections
 * neither react to clicks nor highlight.
 */
#include "ui/flat_header.h"

#include <QPainter>

#include "ui/bitmap_button.h"

namespace qm {

FlatHeader::FlatHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
  setSectionsClickable(false);
  setHighlightSections(false);
  setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void FlatHeader::setBackgroundColor(const QColor& color) {
  background_ = color;
  viewport()->update();
}

void FlatHeader::paintEvent(QPaintEvent* event) {
  {
    QPainter p(viewport());
    p.fillRect(viewport()->rect().adjusted(0, -2, 0, 2), background_);
  }
  QHeaderView::paintEvent(event);
}

void FlatHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
  if (!rect.isValid()) return;
  painter->save();
  DrawRaisedFrame(*painter, rect);
  painter->fillRect(rect.adjusted(2, 2, -2, -2), background_);
  const QVariant alignValue =
      model()->headerData(logicalIndex, orientation(), Qt::TextAlignmentRole);
  const Qt::Alignment align =
      alignValue.isValid() ? Qt::Alignment(alignValue.toInt()) : defaultAlignment();
  QRect textRect = rect;
  // Text gets a 5-pixel gap on the side it leans to; centred text gets none.
  if (align & Qt::AlignRight) {
    textRect.adjust(0, 0, -5, 0);
  } else if (!(align & Qt::AlignHCenter)) {
    textRect.adjust(5, 0, 0, 0);
  }
  const Qt::Alignment horizontal = align & Qt::AlignHorizontal_Mask;
  painter->setPen(palette().color(QPalette::WindowText));
  painter->drawText(textRect, horizontal | Qt::AlignVCenter | Qt::TextSingleLine,
                    model()->headerData(logicalIndex, orientation()).toString());
  painter->restore();
}

}  // namespace qm
