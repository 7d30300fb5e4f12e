/*
 * Paints the program's pictures with QPainter at run time. ButtonStripImage draws one 32-unit
 * picture per button side by side on the strip's key colour; ButtonBar later turns that colour
 * transparent, so a shape filled with kStripKeyColor becomes a hole. The helpers share Outline for
 * the ink pen and fill colour and draw in absolute pixel coordinates inside one square.
 * ProgramIconImage instead draws in a 64-unit space scaled to the requested size, with
 * antialiasing on a transparent background, and ProgramIcon bundles several sizes.
 */
#include "ui/artwork.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "ui/ui_palette.h"

namespace qm {
namespace {

// Fixed palette for the strip pictures; kInk is the outline colour every Outline call uses.
const QColor kInk(40, 48, 72);
const QColor kGreen(46, 160, 67);
const QColor kRed(204, 52, 45);
const QColor kBlue(40, 110, 200);
const QColor kPaper(252, 252, 248);
const QColor kAmber(226, 160, 40);

// Images are drawn without antialiasing: the strip's key colour must survive exactly
// around every shape, or grey fringes would show on the bar.
void Outline(QPainter& p, const QColor& fill, int width = 1) {
  p.setPen(QPen(kInk, width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  p.setBrush(fill);
}

// A sheet with a folded top-right corner: the polygon cuts the corner 7 pixels deep and the two
// lines draw the fold.
void DrawPage(QPainter& p, int x, int y, int w, int h) {
  Outline(p, kPaper);
  QPolygon page;
  page << QPoint(x, y) << QPoint(x + w - 7, y) << QPoint(x + w, y + 7) << QPoint(x + w, y + h)
       << QPoint(x, y + h);
  p.drawPolygon(page);
  p.drawLine(x + w - 7, y, x + w - 7, y + 7);
  p.drawLine(x + w - 7, y + 7, x + w, y + 7);
}

// The ink cross is 13 by 5 and the green one 11 by 3 on the same centre, so green is drawn inside
// a one-pixel ink border.
void DrawPlus(QPainter& p, int cx, int cy) {
  p.setPen(Qt::NoPen);
  p.setBrush(kInk);
  p.drawRect(cx - 6, cy - 2, 13, 5);
  p.drawRect(cx - 2, cy - 6, 5, 13);
  p.setBrush(kGreen);
  p.drawRect(cx - 5, cy - 1, 11, 3);
  p.drawRect(cx - 1, cy - 5, 3, 11);
}

// A page with three blue text lines at y 10, 14 and 18, and the plus over its lower right corner.
void DrawAdd(QPainter& p) {
  DrawPage(p, 5, 3, 18, 24);
  p.setPen(QPen(kBlue, 1));
  for (int y = 10; y <= 20; y += 4) p.drawLine(9, y, 18, y);
  DrawPlus(p, 23, 23);
}

// An amber clipboard, a grey clip at its top and a page laid over its right half.
void DrawPaste(QPainter& p) {
  Outline(p, kAmber);
  p.drawRect(4, 5, 20, 24);
  Outline(p, QColor(150, 150, 160));
  p.drawRect(10, 2, 8, 6);
  DrawPage(p, 13, 11, 15, 18);
}

// Points are given for the upward arrow; the down arrow mirrors y as 31 minus y, so the tip at
// (16, 3) lands at (16, 28).
void DrawArrow(QPainter& p, bool up) {
  QPolygon arrow;
  arrow << QPoint(16, 3) << QPoint(28, 15) << QPoint(21, 15) << QPoint(21, 28) << QPoint(11, 28)
        << QPoint(11, 15) << QPoint(4, 15);
  if (!up) {
    for (QPoint& pt : arrow) pt.setY(31 - pt.y());
  }
  Outline(p, kBlue);
  p.drawPolygon(arrow);
}

// A twelve-point cross with arms one step in from each corner, meeting around the centre (16, 16).
void DrawDelete(QPainter& p) {
  QPolygon cross;
  cross << QPoint(5, 9) << QPoint(9, 5) << QPoint(16, 12) << QPoint(23, 5) << QPoint(27, 9)
        << QPoint(20, 16) << QPoint(27, 23) << QPoint(23, 27) << QPoint(16, 20) << QPoint(9, 27)
        << QPoint(5, 23) << QPoint(12, 16);
  Outline(p, kRed);
  p.drawPolygon(cross);
}

void DrawStart(QPainter& p) {
  QPolygon play;
  play << QPoint(8, 4) << QPoint(27, 16) << QPoint(8, 28);
  Outline(p, kGreen);
  p.drawPolygon(play);
}

// A square from 7 to 25 on both axes, centred in the 32-pixel cell.
void DrawStop(QPainter& p) {
  Outline(p, kRed);
  p.drawRect(7, 7, 18, 18);
}

void DrawCopyToPsp(QPainter& p) {
  // A handheld with an arrow going down into its screen.
  Outline(p, QColor(60, 64, 80));
  p.drawRoundedRect(2, 15, 28, 14, 6, 6);
  Outline(p, kStripKeyColor);
  // Filled with the key colour, so the screen turns transparent on the bar and the bar's
  // background shows through.
  p.drawRect(10, 18, 12, 8);
  Outline(p, kGreen);
  QPolygon arrow;
  arrow << QPoint(13, 2) << QPoint(19, 2) << QPoint(19, 8) << QPoint(23, 8) << QPoint(16, 15)
        << QPoint(9, 8) << QPoint(13, 8);
  p.drawPolygon(arrow);
}

void DrawOptions(QPainter& p) {
  // A gear: eight teeth around a wheel with a hole.
  Outline(p, QColor(120, 128, 150));
  QPolygon gear;
  const int teeth = 8;
  // 32 points, each 11.25 degrees apart and offset by half a step; (i / 2) % 2 makes points 0 and
  // 1 outer at 13.5, points 2 and 3 inner at 9.5, and so on, so every four points form one tooth
  // and 32 / 4 gives eight teeth.
  for (int i = 0; i < teeth * 4; ++i) {
    const double angle = (i - 0.5) * 3.14159265358979 * 2 / (teeth * 4);
    const double radius = ((i / 2) % 2 == 0) ? 13.5 : 9.5;
    gear << QPoint(16 + static_cast<int>(radius * std::cos(angle)),
                   16 + static_cast<int>(radius * std::sin(angle)));
  }
  p.drawPolygon(gear);
  // The hole is key colour as well, so it turns transparent like the screen of DrawCopyToPsp.
  Outline(p, kStripKeyColor);
  p.drawEllipse(QPoint(16, 16), 4, 4);
}

// A blue disc with a white letter i: a 4 by 4 dot, a stem, a short stub to its left at the top,
// and an 8-pixel base.
void DrawAbout(QPainter& p) {
  Outline(p, kBlue);
  p.drawEllipse(QPoint(16, 16), 13, 13);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawRect(14, 7, 4, 4);
  p.drawRect(14, 13, 4, 12);
  p.drawRect(12, 13, 2, 2);
  p.drawRect(12, 23, 8, 2);
}

// Three ink bars and a small downward triangle at the lower right.
void DrawMenu(QPainter& p) {
  p.setPen(Qt::NoPen);
  p.setBrush(kInk);
  for (int y : {7, 13, 19}) p.drawRect(5, y, 16, 3);
  QPolygon drop;
  drop << QPoint(20, 24) << QPoint(28, 24) << QPoint(24, 28);
  p.drawPolygon(drop);
}

}  // namespace

QImage ButtonStripImage() {
  // RGB32 has no alpha, so transparency is expressed only by the key colour the strip is filled
  // with.
  QImage strip(kButtonSize * kButtonStripCount, kButtonSize, QImage::Format_RGB32);
  strip.fill(kStripKeyColor);
  QPainter p(&strip);
  using Draw = void (*)(QPainter&);
  // One draw function per cell, in the order the cells are laid out; the two arrow entries are
  // captureless lambdas, so they convert to the plain function pointer type.
  const Draw draws[kButtonStripCount] = {DrawAdd,
                                         DrawPaste,
                                         [](QPainter& q) { DrawArrow(q, true); },
                                         [](QPainter& q) { DrawArrow(q, false); },
                                         DrawDelete,
                                         DrawStart,
                                         DrawStop,
                                         DrawCopyToPsp,
                                         DrawOptions,
                                         DrawAbout,
                                         DrawMenu};
  for (int i = 0; i < kButtonStripCount; ++i) {
    // Each picture draws at 0..31: translation moves the origin to its cell, the clip keeps
    // strokes out of the neighbours, and save/restore undoes both before the next cell.
    p.save();
    p.translate(i * kButtonSize, 0);
    p.setClipRect(0, 0, kButtonSize, kButtonSize);
    draws[i](p);
    p.restore();
  }
  return strip;
}

QImage ProgramIconImage(int side) {
  QImage icon(side, side, QImage::Format_ARGB32_Premultiplied);
  icon.fill(Qt::transparent);
  QPainter p(&icon);
  p.setRenderHint(QPainter::Antialiasing);
  // Every coordinate below is in a 64-unit square; for side 32 the scale is 0.5, so the body
  // rectangle from x 2 to 62 covers pixels 1 to 31.
  p.scale(side / 64.0, side / 64.0);
  // A handheld seen from the front: dark body, wide screen, a play mark on the screen.
  QPainterPath body;
  body.addRoundedRect(QRectF(2, 14, 60, 36), 16, 16);
  p.setPen(QPen(QColor(20, 22, 30), 1.5));
  QLinearGradient shade(0, 14, 0, 50);
  shade.setColorAt(0, QColor(80, 86, 104));
  shade.setColorAt(1, QColor(30, 33, 44));
  p.setBrush(shade);
  p.drawPath(body);
  QLinearGradient screen(0, 19, 0, 45);
  screen.setColorAt(0, QColor(120, 180, 240));
  screen.setColorAt(1, QColor(40, 90, 170));
  p.setBrush(screen);
  p.setPen(QPen(QColor(15, 15, 20), 1));
  p.drawRect(QRectF(15, 19, 34, 26));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 235));
  QPolygonF play;
  play << QPointF(27, 24) << QPointF(40, 32) << QPointF(27, 40);
  p.drawPolygon(play);
  // Pad and buttons either side of the screen.
  p.setBrush(QColor(190, 195, 210));
  p.drawRect(QRectF(6.5, 30, 5, 2));
  p.drawRect(QRectF(8, 28.5, 2, 5));
  for (QPointF c : {QPointF(55, 27), QPointF(55, 37), QPointF(52, 32), QPointF(58, 32)}) {
    p.drawEllipse(c, 1.5, 1.5);
  }
  return icon;
}

QIcon ProgramIcon() {
  QIcon icon;
  // Six sizes from 16 to 128, each drawn fresh rather than scaled from one image, so small sizes
  // stay sharp.
  for (int side : {16, 24, 32, 48, 64, 128})
    icon.addPixmap(QPixmap::fromImage(ProgramIconImage(side)));
  return icon;
}

}  // namespace qm
