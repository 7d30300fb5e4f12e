/*
 * Reads and writes the main window's frame, maximised flag and three column widths in the Window
 * section of the settings file. Loading starts from a default WindowState and takes only values
 * that pass their range checks. Saving loads the whole file first, so it replaces only these keys.
 * Column widths pair with kColumnKeys by position, so both must have the same length.
 */
#include "ui/window_state.h"

#include <string>

#include "settings/conversion_settings.h"
#include "settings/ini_file.h"
#include "settings/user_folders.h"

namespace qm {
namespace {

constexpr const char* kSection = "Window";
// In the order they are written.
constexpr const char* kColumnKeys[] = {"InputColumnWidth", "OutputColumnWidth",
                                       "StatusColumnWidth"};
constexpr int kLargest = 32000;  // beyond every screen: a hand-edited or broken value

bool InRange(int value, int low, int high) {
  return value >= low && value <= high;
}

}  // namespace

WindowState LoadWindowState() {
  IniFile ini;
  WindowState state;
  // A missing or unreadable file gives the defaults: empty geometry, not maximised, every width 0.
  if (!ini.load(SettingsFilePath())) return state;
  const int left = ini.getInt(kSection, "Left", 0);
  const int top = ini.getInt(kSection, "Top", 0);
  const int width = ini.getInt(kSection, "Width", 0);
  const int height = ini.getInt(kSection, "Height", 0);
  // The four values are kept only together. With Width=500, which is under 640, the whole
  // rectangle is dropped and geometry stays empty rather than half filled.
  if (InRange(left, -kLargest, kLargest) && InRange(top, -kLargest, kLargest) &&
      InRange(width, 640, kLargest) && InRange(height, 400, kLargest)) {
    state.geometry = QRect(left, top, width, height);
  }
  // Only exactly 1 counts as maximised; a missing key or 2 gives false.
  state.maximized = ini.getInt(kSection, "Maximized", 0) == 1;
  for (size_t i = 0; i < state.columnWidths.size(); ++i) {
    const int width = ini.getInt(kSection, kColumnKeys[i], 0);
    state.columnWidths[i] = InRange(width, 1, kLargest) ? width : 0;
  }
  return state;
}

bool SaveWindowState(const WindowState& state) {
  const std::string path = SettingsFilePath();
  IniFile ini;
  if (!ini.load(path)) return false;  // never replace a file we could not read
  const QRect& g = state.geometry;
  // Each later call puts set() before && ok, so every key is still written after an earlier
  // failure.
  bool ok = ini.set(kSection, "Left", std::to_string(g.left()));
  ok = ini.set(kSection, "Top", std::to_string(g.top())) && ok;
  ok = ini.set(kSection, "Width", std::to_string(g.width())) && ok;
  ok = ini.set(kSection, "Height", std::to_string(g.height())) && ok;
  ok = ini.set(kSection, "Maximized", state.maximized ? "1" : "0") && ok;
  for (size_t i = 0; i < state.columnWidths.size(); ++i) {
    ok = ini.set(kSection, kColumnKeys[i], std::to_string(state.columnWidths[i])) && ok;
  }
  // slash > 0 skips a path whose only slash is the leading one.
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) MakeFolders(path.substr(0, slash));
  return ini.save(path) && ok;
}

}  // namespace qm
