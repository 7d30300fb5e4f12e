// The queue's commands: adding files (dialog, clipboard, drop, folders), moving, deleting
// and bringing rows back, and the details each row shows in its tooltip.
#include <QClipboard>
#include <QCursor>
#include <QDirIterator>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProgressBar>
#include <QTableView>
#include <QToolTip>
#include <algorithm>

#include "ui/input_info_reader.h"
#include "ui/main_window.h"
#include "ui/main_window_common.h"
#include "ui/run_control.h"

namespace qm {
namespace {

// "*" rather than "*.*": on this system many files have no extension at all.
const char kAllFilter[] = "All Files (*)";
// At most 20 removals can be undone. The oldest is dropped once a 21st is stored.
constexpr size_t kUndoDepth = 20;
// The format used by GNOME file managers for copied files: the first line names the operation, and
// each following line holds one URL.
const char kGnomeCopiedFiles[] = "x-special/gnome-copied-files";

// With the extensions mp4 and avi, this gives "Video Files (*.mp4 *.avi)".
QString VideoFilter() {
  QStringList patterns;
  for (const QString& extension : VideoExtensions()) patterns << QStringLiteral("*.") + extension;
  return QObject::tr("Video Files") + QStringLiteral(" (") + patterns.join(u' ') +
         QStringLiteral(")");
}

bool IsVideoFile(const QString& name) {
  // The suffix is what follows the last dot, lowercased: "Clip.MP4" gives "mp4". A name without a
  // dot has an empty suffix.
  return VideoExtensions().contains(QFileInfo(name).suffix().toLower());
}

}  // namespace

QStringList LocalPaths(const QMimeData* mime) {
  QStringList paths;
  if (mime == nullptr) return paths;
  QList<QUrl> urls = mime->urls();
  // The GNOME format is read only when the clipboard carries no URL list. The loop below starts at
  // 1 to skip the operation line.
  if (urls.isEmpty() && mime->hasFormat(kGnomeCopiedFiles)) {
    const QStringList lines =
        QString::fromUtf8(mime->data(kGnomeCopiedFiles)).split(u'\n', Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < lines.size(); ++i) urls.push_back(QUrl(lines[i].trimmed()));
  }
  for (const QUrl& url : urls) {
    // Non-local URLs, such as web addresses, are dropped.
    if (url.isLocalFile()) paths.push_back(url.toLocalFile());
  }
  return paths;
}

bool ClipboardHasFileList() {
  // Decides whether Paste is enabled, so it must agree with what pasteFiles would add.
  return !LocalPaths(QGuiApplication::clipboard()->mimeData()).isEmpty();
}

// A file-choosing hook, when set, replaces the system dialog. A cancelled dialog gives an empty
// list, which adds nothing.
void MainWindow::addFiles() {
  QStringList files;
  if (hooks_.chooseFiles) {
    files = hooks_.chooseFiles(this);
  } else {
    files = QFileDialog::getOpenFileNames(this, QString(), QString(),
                                          VideoFilter() + ";;" + tr(kAllFilter));
  }
  addPaths(files);
}

bool MainWindow::addFile(const QString& path) {
  // Relative and absolute forms of one path compare equal. Links are not resolved, so two links to
  // one file count as two files.
  const std::string wanted = QFileInfo(path).absoluteFilePath().toStdString();
  if (queue_->contains(wanted)) return false;
  queue_->append(wanted);
  return true;
}

int MainWindow::addFolder(const QString& folder) {
  // Subfolders are entered, but not through links (which may lead in a circle); hidden
  // files and files of other kinds (notes, pictures, subtitles) stay out.
  QStringList found;
  QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (IsVideoFile(path)) found << path;
  }
  // Paths are ordered without regard to case: "a/B.mp4" comes before "a/c.mp4".
  std::sort(found.begin(), found.end(), [](const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
  });
  int queuedAlready = 0;
  for (const QString& path : found) {
    if (!addFile(path)) ++queuedAlready;
  }
  // Returns how many of the folder's videos were queued already, for addPaths' message.
  return queuedAlready;
}

void MainWindow::addPaths(const QStringList& paths) {
  QStringList queuedAlready;
  int folderRepeats = 0;
  for (const QString& path : paths) {
    if (QFileInfo(path).isDir()) {
      folderRepeats += addFolder(path);
    } else if (!addFile(path)) {
      queuedAlready << QFileInfo(path).fileName();
    }
  }
  const int total = static_cast<int>(queuedAlready.size()) + folderRepeats;
  // Exactly one repeat that came from a named file gets that name in the message. Any other count
  // gets the total: a folder with 3 repeats plus one repeated file gives "4 files". A single
  // repeat from a folder also takes the count form.
  if (total == 1 && queuedAlready.size() == 1) {
    setStatusText(tr("%1 is in the queue already.").arg(queuedAlready[0]));
  } else if (total > 0) {
    setStatusText(tr("%1 files are in the queue already; they were not added again.").arg(total));
  }
  // Runs even when nothing was added, so Start and Delete follow the new row count.
  updateCommandStates();
}

void MainWindow::dropFiles(const QList<QUrl>& urls) {
  QStringList paths;
  for (const QUrl& url : urls) {
    if (url.isLocalFile()) paths << url.toLocalFile();
  }
  addPaths(paths);
}

void MainWindow::pasteFiles() {
  addPaths(LocalPaths(QGuiApplication::clipboard()->mimeData()));
}

// One entry per selected row, sorted ascending.
std::vector<int> MainWindow::selectedRows() const {
  std::vector<int> rows;
  for (const QModelIndex& index : view_->selectionModel()->selectedRows())
    rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

void MainWindow::convertAgain() {
  std::vector<FileId> ids;
  // Ids rather than row numbers are passed, so the rows may be moved while the run handles them.
  for (int row : selectedRows()) ids.push_back(queue_->row(row).id);
  run_->convertAgain(ids);
}

void MainWindow::swapRows(int a, int b) {
  // The model moves the records: each row's selection and focus go with it.
  queue_->swap(a, b);
  // Focus returns to the list, so another Ctrl+Up or Ctrl+Down acts on the row just moved.
  view_->setFocus();
}

void MainWindow::moveUp() {
  const QModelIndex focused = view_->currentIndex();
  if (!focused.isValid()) return;
  const int a = focused.row();
  swapRows(a, a - 1);
  // Only scrolls when a row above existed. At row 0 there is nothing to scroll to.
  if (a - 1 >= 0) view_->scrollTo(queue_->index(a - 1, 0));
}

void MainWindow::moveDown() {
  const QModelIndex focused = view_->currentIndex();
  if (!focused.isValid()) return;
  const int a = focused.row();
  swapRows(a, a + 1);
  // Clamped so that moving the last row down scrolls to the last row.
  view_->scrollTo(queue_->index(std::min(a + 1, rowCount() - 1), 0));
}

void MainWindow::deleteFiles() {
  const std::vector<int> rows = selectedRows();
  // With nothing selected, Delete removes every row, as one undoable step.
  if (rows.empty()) {
    clearAll();
    return;
  }
  removeRows(rows);
}

void MainWindow::clearAll() {
  // Builds the indices 0 to n-1, so the whole queue becomes a single undo entry. With no rows,
  // removeRows stores nothing, but the status and the bars below are still reset.
  std::vector<int> rows(static_cast<size_t>(rowCount()));
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<int>(i);
  removeRows(rows);
  // What the status area said was about the rows that are gone.
  setStatusText(QString());
  fileBar_->setValue(0);
  queueBar_->setValue(0);
}

void MainWindow::removeRows(const std::vector<int>& rows) {
  if (rows.empty()) return;
  // queue_->take returns the removed rows paired with their former indices, which undo uses to put
  // them back.
  undo_.push_back(queue_->take(rows));
  if (undo_.size() > kUndoDepth) undo_.erase(undo_.begin());
  updateCommandStates();
}

void MainWindow::undo() {
  if (undo_.empty() || converting_) return;
  // Refused during a run. The ids are collected before restore consumes removed, so the restored
  // rows can be found again.
  RemovedRows removed = std::move(undo_.back());
  undo_.pop_back();
  view_->clearSelection();
  std::vector<FileId> ids;
  for (const auto& [index, row] : removed) ids.push_back(row.id);
  const int first = removed.empty() ? 0 : removed.front().first;
  queue_->restore(std::move(removed));
  // The rows come back selected, as they were taken.
  QItemSelection selection;
  for (FileId id : ids) {
    const int row = queue_->indexOf(id);
    // The selection spans every column from 0 to ColumnStatus.
    selection.select(queue_->index(row, 0), queue_->index(row, ColumnStatus));
  }
  view_->selectionModel()->select(selection, QItemSelectionModel::Select);
  if (!ids.empty()) {
    // The first removed index, clamped to the last row, becomes current. NoUpdate leaves the
    // selection just built untouched.
    view_->selectionModel()->setCurrentIndex(queue_->index(std::min(first, rowCount() - 1), 0),
                                             QItemSelectionModel::NoUpdate);
  }
  updateCommandStates();
}

QString MainWindow::rowDetails(const QueueRow& row) {
  // Until the details are known, the reader is asked for them and a placeholder is returned.
  // takeInputInfo fills them in later.
  if (!row.infoKnown) {
    infoReader_->request(row.inputPath);
    return QString::fromStdString(row.inputPath) + u'\n' + tr("Reading file details\u2026");
  }
  return InputToolTip(row.inputPath, row.info, settings_);
}

void MainWindow::takeInputInfo(const std::string& path, const InputInfo& info) {
  // Every row with this path is updated, and each one's tooltip is refreshed if it is showing.
  for (int row = 0; row < rowCount(); ++row) {
    if (queue_->row(row).inputPath != path) continue;
    queue_->update(queue_->row(row).id, [&info](QueueRow& r) {
      r.info = info;
      r.infoKnown = true;
    });
    refreshToolTip(row);
  }
}

void MainWindow::refreshToolTip(int row) {
  // Only the tooltip that is up, over this row, is shown anew with the details.
  if (!QToolTip::isVisible()) return;
  // Finds the row now under the mouse. A tooltip over another row, or one already gone, is left
  // alone.
  const QPoint pos = view_->viewport()->mapFromGlobal(QCursor::pos());
  const QModelIndex under = view_->indexAt(pos);
  if (!under.isValid() || under.row() != row) return;
  QToolTip::showText(QCursor::pos(), queue_->data(under, Qt::ToolTipRole).toString(),
                     view_->viewport(), view_->visualRect(under));
}

}  // namespace qm
