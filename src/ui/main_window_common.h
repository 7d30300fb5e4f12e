// What the main window's feature files share; not for use outside the window.
#pragma once

#include <QMimeData>
#include <QSize>
#include <QString>
#include <QStringList>

namespace qm {

inline constexpr char kWindowTitle[] = "Quillmarsh PSP Video Converter";
// The smallest size at which every control still has its room.
inline constexpr QSize kMinimumSize(640, 400);

// The local paths a clipboard or drop offers as a file list: text/uri-list first, then the
// file managers' own copy format ("copy" or "cut", then one URL per line).
QStringList LocalPaths(const QMimeData* mime);
bool ClipboardHasFileList();

// "Start Convert (F5)": the key a tooltip shows after the text.
QString WithKey(const QString& text, const char* key);

}  // namespace qm
