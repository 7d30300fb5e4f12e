// The program's own pictures, painted at run time so that no binary art is needed: the
// button strip and the program icon.
#pragma once

#include <QIcon>
#include <QImage>

namespace qm {

inline constexpr int kButtonStripCount = 11;

// Ten 32 x 32 images side by side, in the button bar's order (add, paste, up, down,
// delete, start, stop, options, about, menu), on kStripKeyColor, which stands for
// transparent.
QImage ButtonStripImage();

// The program icon at side x side pixels, transparent around it.
QImage ProgramIconImage(int side);
QIcon ProgramIcon();

}  // namespace qm
