// The main window's place, size and column widths, kept in settings.ini beside the
// conversion settings (section [Window], written after them).
#pragma once

#include <QRect>
#include <array>

namespace qm {

struct WindowState {
  QRect geometry;  // the normal (not maximised) frame; empty = never saved
  bool maximized = false;
  std::array<int, 3> columnWidths{};  // 0 = not saved
};

// Reads [Window]; sizes below the window's minimum or beyond any screen, and negative
// widths, count as not saved.
WindowState LoadWindowState();
// Adds or replaces the [Window] keys; nothing else in the file changes. False when the
// file could not be written.
bool SaveWindowState(const WindowState& state);

}  // namespace qm
