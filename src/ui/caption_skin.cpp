#include "ui/caption_skin.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QWidget>
#include <algorithm>

#include "ui/bitmap_button.h"
#include "ui/command_ids.h"

namespace qm {

int CaptionHeightFor(int systemCaptionHeight) {
  return systemCaptionHeight <= 25 ? 26 : systemCaptionHeight;
}

int GlyphCellHeightFor(int dpiX) {
  return 20 * dpiX / 96;
}

int SystemCaptionHeight() {
  return QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
}

QRegion CaptionWindowRegion(int width, int height) {
  QPainterPath top;
  top.addRoundedRect(QRectF(0, 0, width, 50), 10, 10);
  QRegion rounded(top.toFillPolygon().toPolygon());
  return rounded.united(QRegion(0, 10, width, height - 10));
}

namespace {

// Stand-ins for the caption font's heavy symbol glyphs: a cross for close, a low bar for
// minimise, both scaled from the glyph cell so that they grow with the screen resolution.
void DrawGlyph(QPainter& p, const QRect& box, CaptionGlyph glyph, int cellHeight) {
  const qreal stroke = std::max<qreal>(2.0, cellHeight / 7.0);
  const qreal half = cellHeight * 0.2;
  const QPointF c = QRectF(box).center();
  p.setRenderHint(QPainter::Antialiasing);
  if (glyph == CaptionGlyph::kClose) {
    p.setPen(QPen(Qt::black, stroke, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(c.x() - half, c.y() - half), QPointF(c.x() + half, c.y() + half));
    p.drawLine(QPointF(c.x() - half, c.y() + half), QPointF(c.x() + half, c.y() - half));
  } else {
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRect(QRectF(c.x() - half, c.y() + half - stroke, 2 * half, stroke));
  }
}

}  // namespace

std::array<QPixmap, 3> CaptionButtonImages(const QPixmap& background, CaptionGlyph glyph,
                                           int captionHeight, int glyphCellHeight) {
  const int side = captionHeight - 4;
  std::array<QPixmap, 3> images;
  for (size_t i = 0; i < images.size(); ++i) {
    images[i] = background.copy(0, 0, side, side);
    QPainter p(&images[i]);
    // The minimise glyph sits in a box C - 8 high, so it lines up with the close glyph's
    // lower half rather than the full button.
    const QRect box = glyph == CaptionGlyph::kClose ? QRect(0, 0, side, side)
                                                    : QRect(0, 0, side, captionHeight - 8);
    DrawGlyph(p, box, glyph, glyphCellHeight);
    p.setRenderHint(QPainter::Antialiasing, false);
    if (i == 1) DrawSunkenFrame(p, QRect(0, 0, side, side));
    if (i == 2) DrawRaisedFrame(p, QRect(0, 0, side, side));
  }
  return images;
}

void CaptionSkin::Build(QWidget* window, const QString& title, const QIcon& icon,
                        int systemCaptionHeight, int dpiX) {
  captionHeight_ = CaptionHeightFor(systemCaptionHeight);
  glyphCellHeight_ = GlyphCellHeightFor(dpiX);
  smallIconSize_ = QApplication::style()->pixelMetric(QStyle::PM_SmallIconSize);
  const int w = window->width();
  const int c = captionHeight_;

  bitmap_ = QPixmap(w, c);
  QPainter p(&bitmap_);
  QLinearGradient left(0, 0, w / 2, 0);
  left.setColorAt(0, edgeColor_);
  left.setColorAt(1, middleColor_);
  p.fillRect(0, 0, w / 2, c, left);
  QLinearGradient right(w / 2, 0, w, 0);
  right.setColorAt(0, middleColor_);
  right.setColorAt(1, edgeColor_);
  p.fillRect(w / 2, 0, w - w / 2, c, right);

  p.setFont(window->font());
  p.setPen(Qt::black);
  const QRect titleRect(smallIconSize_ + 15, 0, std::max(0, w - 100 - (smallIconSize_ + 15)), c);
  p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title.left(128));
  icon.paint(&p, QRect(10, (c - smallIconSize_) / 2, smallIconSize_, smallIconSize_));
  p.end();

  const int side = c - 4;
  const QPixmap closeBack = bitmap_.copy(w - c - 6, 2, side, side);
  const QPixmap minimizeBack = bitmap_.copy(w - 2 * c - 4, 2, side, side);

  closeButton_ = new BitmapButton(kCmdClose, window, window);
  closeButton_->SetImages(CaptionButtonImages(closeBack, CaptionGlyph::kClose, c, glyphCellHeight_),
                          0, 1, 2);
  closeButton_->setGeometry(w - 10 - side, 2, side, side);
  closeButton_->setToolTip(QObject::tr("Close"));

  minimizeButton_ = new BitmapButton(kCmdMinimize, window, window);
  minimizeButton_->SetImages(
      CaptionButtonImages(minimizeBack, CaptionGlyph::kMinimize, c, glyphCellHeight_), 0, 1, 2);
  minimizeButton_->setGeometry(w - 10 - side - c, 2, side, side);
  minimizeButton_->setToolTip(QObject::tr("Minimize"));
}

CaptionSkin::Hit CaptionSkin::HitTest(const QPoint& point) const {
  if (!QRect(QPoint(0, 0), bitmap_.size()).contains(point)) return Hit::kClient;
  if (point.x() < smallIconSize_ + 10) return Hit::kSystemMenu;
  return Hit::kCaption;
}

}  // namespace qm
