/*
 * Paints the frameless window's caption and keeps its three caption buttons in step with it. build
 * works out the caption and glyph sizes, creates the buttons once and calls relayout. relayout
 * paints the gradient bitmap with the icon and title, then gives each button images cut from that
 * bitmap, with the glyph drawn in. hitTest reads the bitmap's size, so it follows the last
 * relayout.
 */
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

// A system caption of 25 or less gives 26 (20 gives 26); 30 stays 30.
int CaptionHeightFor(int systemCaptionHeight) {
  return systemCaptionHeight <= 25 ? 26 : systemCaptionHeight;
}

// Integer division truncates: 96 dpi gives 20, 144 gives 30, 100 gives 20.
int GlyphCellHeightFor(int dpiX) {
  return 20 * dpiX / 96;
}

int SystemCaptionHeight() {
  return QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
}

// The 50-high rounded rectangle is rounded at top and bottom; the square band from y = 10 down
// covers its lower corners, so only the top two stay rounded.
QRegion CaptionWindowRegion(int width, int height) {
  QPainterPath top;
  top.addRoundedRect(QRectF(0, 0, width, 50), 10, 10);
  QRegion rounded(top.toFillPolygon().toPolygon());
  return rounded.united(QRegion(0, 10, width, height - 10));
}

namespace {

// Stand-ins for the caption font's heavy symbol glyphs: a cross for close, a low bar for
// minimise, a framed box for maximise (two for restore), all scaled from the glyph cell so
// that they grow with the screen resolution.
void DrawGlyph(QPainter& p, const QRect& box, CaptionGlyph glyph, int cellHeight) {
  // At a cell of 20 the stroke is about 2.86 and half is 4, so the cross spans 8 x 8 around the
  // centre; the stroke is never thinner than 2.
  const qreal stroke = std::max<qreal>(2.0, cellHeight / 7.0);
  const qreal half = cellHeight * 0.2;
  const QPointF c = QRectF(box).center();
  p.setRenderHint(QPainter::Antialiasing);
  if (glyph == CaptionGlyph::Close) {
    p.setPen(QPen(Qt::black, stroke, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(c.x() - half, c.y() - half), QPointF(c.x() + half, c.y() + half));
    p.drawLine(QPointF(c.x() - half, c.y() + half), QPointF(c.x() + half, c.y() - half));
  } else if (glyph == CaptionGlyph::Minimize) {
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRect(QRectF(c.x() - half, c.y() + half - stroke, 2 * half, stroke));
  } else {
    const qreal thin = std::max<qreal>(1.0, stroke / 2);
    const auto box = [&](QPointF topLeft, qreal side) {
      p.setPen(QPen(Qt::black, thin, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
      p.setBrush(Qt::NoBrush);
      p.drawRect(QRectF(topLeft, QSizeF(side, side)));
      // The thick top edge, like a window's caption.
      p.fillRect(QRectF(topLeft, QSizeF(side, stroke * 0.75)), Qt::black);
    };
    if (glyph == CaptionGlyph::Maximize) {
      box(QPointF(c.x() - half, c.y() - half), 2 * half);
    } else {
      // At a cell of 20 both restore boxes are 6 wide. The back one is shifted right by half / 2
      // and the front one down by half / 2. The light fill between them erases the back box's
      // lines under the front one.
      const qreal side = half * 1.5;
      box(QPointF(c.x() - half + half * 0.5, c.y() - half), side);
      p.fillRect(QRectF(QPointF(c.x() - half, c.y() - half + half * 0.5), QSizeF(side, side)),
                 QColor(240, 240, 240));
      box(QPointF(c.x() - half, c.y() - half + half * 0.5), side);
    }
  }
}

}  // namespace

std::array<QPixmap, 3> CaptionButtonImages(const QPixmap& background, CaptionGlyph glyph,
                                           int captionHeight, int glyphCellHeight) {
  // A caption of 26 gives 22 x 22 images, leaving 2 pixels above and below the button.
  const int side = captionHeight - 4;
  std::array<QPixmap, 3> images;
  for (size_t i = 0; i < images.size(); ++i) {
    images[i] = background.copy(0, 0, side, side);
    QPainter p(&images[i]);
    // The minimise glyph sits in a box C - 8 high, so it lines up with the close glyph's
    // lower half rather than the full button.
    const QRect box = glyph == CaptionGlyph::Close ? QRect(0, 0, side, side)
                                                   : QRect(0, 0, side, captionHeight - 8);
    DrawGlyph(p, box, glyph, glyphCellHeight);
    p.setRenderHint(QPainter::Antialiasing, false);
    // Index 0 stays unframed, 1 is sunken and 2 raised, the order relayout passes to setImages.
    if (i == 1) DrawSunkenFrame(p, QRect(0, 0, side, side));
    if (i == 2) DrawRaisedFrame(p, QRect(0, 0, side, side));
  }
  return images;
}

void CaptionSkin::build(QWidget* window, const QString& title, const QIcon& icon,
                        int systemCaptionHeight, int dpiX) {
  captionHeight_ = CaptionHeightFor(systemCaptionHeight);
  glyphCellHeight_ = GlyphCellHeightFor(dpiX);
  smallIconSize_ = QApplication::style()->pixelMetric(QStyle::PM_SmallIconSize);
  icon_ = icon;
  // Later builds only refresh the sizes and the icon, then relayout.
  if (closeButton_ == nullptr) {
    closeButton_ = new BitmapButton(CmdClose, window, window);
    closeButton_->setToolTip(QObject::tr("Close"));
    maximizeButton_ = new BitmapButton(CmdMaximize, window, window);
    minimizeButton_ = new BitmapButton(CmdMinimize, window, window);
    minimizeButton_->setToolTip(QObject::tr("Minimize"));
  }
  relayout(window, title, window->isMaximized());
}

void CaptionSkin::relayout(QWidget* window, const QString& title, bool maximized) {
  if (closeButton_ == nullptr) return;
  // At least 1 wide, so the pixmap is never null for a zero-width window.
  const int w = std::max(1, window->width());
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
  // The title stops short of the three caption buttons.
  const QRect titleRect(smallIconSize_ + 15, 0, std::max(0, w - 3 * c - 20 - (smallIconSize_ + 15)),
                        c);
  // With a 16-pixel icon the text starts at 31. At w = 400 and c = 26 it is 400 - 78 - 20 - 31 =
  // 271 wide, and never narrower than 0.
  p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title.left(128));
  icon_.paint(&p, QRect(10, (c - smallIconSize_) / 2, smallIconSize_, smallIconSize_));
  p.end();

  const int side = c - 4;
  const auto place = [&](BitmapButton* button, CaptionGlyph glyph, int x) {
    // Starting from the painted caption at the button's own place lets the gradient run on behind
    // the glyph.
    const QPixmap back = bitmap_.copy(x, 2, side, side);
    button->setImages(CaptionButtonImages(back, glyph, c, glyphCellHeight_), 0, 1, 2);
    button->setGeometry(x, 2, side, side);
  };
  // The buttons step left by c from a 10-pixel margin. At w = 400 and c = 26 they sit at x = 368,
  // 342 and 316, 4 pixels apart.
  place(closeButton_, CaptionGlyph::Close, w - 10 - side);
  place(maximizeButton_, maximized ? CaptionGlyph::Restore : CaptionGlyph::Maximize,
        w - 10 - side - c);
  // Command, glyph and tooltip follow the maximised state, so relayout must run whenever that
  // state changes.
  maximizeButton_->setCommandId(maximized ? CmdRestore : CmdMaximize);
  maximizeButton_->setToolTip(maximized ? QObject::tr("Restore Down") : QObject::tr("Maximize"));
  place(minimizeButton_, CaptionGlyph::Minimize, w - 10 - side - 2 * c);
}

CaptionSkin::Hit CaptionSkin::hitTest(const QPoint& point) const {
  // Points outside the bitmap are client area, and so is every point before relayout has painted
  // it.
  if (!QRect(QPoint(0, 0), bitmap_.size()).contains(point)) return Hit::Client;
  // With a 16-pixel icon, x below 26 covers the icon and its 10-pixel margin.
  if (point.x() < smallIconSize_ + 10) return Hit::SystemMenu;
  return Hit::Caption;
}

}  // namespace qm
