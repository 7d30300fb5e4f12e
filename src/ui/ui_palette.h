// The window's flat two-colour scheme and its fixed metrics.
#pragma once

#include <QColor>

namespace qm {

inline const QColor kBodyColor(214, 219, 235);
inline const QColor kListColor(240, 240, 240);
inline const QColor kCaptionEdgeColor(214, 219, 235);
inline const QColor kCaptionMiddleColor(240, 240, 240);
// The button strip's transparent colour, also the blend colour of disabled buttons.
inline const QColor kStripKeyColor(192, 192, 192);

inline constexpr int kButtonSize = 32;

}  // namespace qm
