// The painted caption of the frameless main window: gradient, title, icon, the close,
// maximise and minimise buttons, and the rounded top corners.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRegion>
#include <QString>
#include <array>

namespace qm {

class BitmapButton;

// The caption is never lower than 26 pixels; a taller system caption is followed.
int CaptionHeightFor(int systemCaptionHeight);
// Cell height of the caption-button glyphs at a horizontal resolution of dpiX: 20 pixels
// at 96 dpi, scaled.
int GlyphCellHeightFor(int dpiX);
// Height of a title bar as the current style draws it; this system's "system caption".
int SystemCaptionHeight();

// The frameless window's shape: top corners rounded with a 20 x 20 ellipse, the rest square.
QRegion CaptionWindowRegion(int width, int height);

enum class CaptionGlyph { Close, Minimize, Maximize, Restore };

// The three images of a caption button (normal, sunken, raised), side x side pixels each,
// made from the caption background behind the button.
std::array<QPixmap, 3> CaptionButtonImages(const QPixmap& background, CaptionGlyph glyph,
                                           int captionHeight, int glyphCellHeight);

class CaptionSkin {
 public:
  enum class Hit { Client, Caption, SystemMenu };

  void setEdgeColor(const QColor& color) { edgeColor_ = color; }

  // Builds the caption bitmap and the three caption buttons for window at its present
  // size. systemCaptionHeight and dpiX are taken from the screen by the caller (tests inject
  // their own). The buttons post 0xF060, 0xF030 (0xF120 when maximised) and 0xF020.
  void build(QWidget* window, const QString& title, const QIcon& icon, int systemCaptionHeight,
             int dpiX);
  // Paints the caption again for the window's new width, title or maximised state and
  // moves the buttons along.
  void relayout(QWidget* window, const QString& title, bool maximized);

  int height() const { return captionHeight_; }
  int glyphCellHeight() const { return glyphCellHeight_; }
  const QPixmap& bitmap() const { return bitmap_; }
  BitmapButton* closeButton() const { return closeButton_; }
  BitmapButton* minimizeButton() const { return minimizeButton_; }
  BitmapButton* maximizeButton() const { return maximizeButton_; }

  // window coordinates
  Hit hitTest(const QPoint& point) const;

 private:
  QColor edgeColor_{180, 180, 180};
  QColor middleColor_{240, 240, 240};
  int captionHeight_ = 26;
  int glyphCellHeight_ = 20;
  int smallIconSize_ = 16;
  QPixmap bitmap_;
  QIcon icon_;
  BitmapButton* closeButton_ = nullptr;     // owned by the window
  BitmapButton* minimizeButton_ = nullptr;  // owned by the window
  BitmapButton* maximizeButton_ = nullptr;  // owned by the window
};

}  // namespace qm
