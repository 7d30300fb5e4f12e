/*
 * Keeps the queue as a vector of rows behind a table model. data() reads the three columns, the
 * tooltip and the bold font of a converting row from that vector. append, update, swap, take and
 * restore change it between the matching begin/end notifications, so attached views follow. Rows
 * are found by the id append() hands out, so callers still reach a row after swaps and removals
 * have shifted its index. URL drops are passed on through filesDropped and never change the rows
 * here.
 */
#include "ui/queue_model.h"

#include <QFont>
#include <QMimeData>
#include <algorithm>

namespace qm {

QString OutputNameFor(const QString& fileName) {
  return QString::fromStdString(MovieNameFor(fileName.toStdString()));
}

// Converting shows the percent, e.g. 42 gives "42%"; a failure whose code is None shows only
// "Failed".
QString StatusText(const QueueRow& row) {
  switch (row.state) {
    case RowState::Waiting:
      return {};
    case RowState::Converting:
      return QStringLiteral("%1%").arg(row.percent);
    case RowState::Completed:
      return row.copiedToPsp ? QObject::tr("Completed, on PSP") : QObject::tr("Completed");
    case RowState::Canceled:
      return QObject::tr("Canceled");
    case RowState::Failed:
      if (row.failure == FailureCode::None) return QObject::tr("Failed");
      return QObject::tr("Failed: ") + QString::fromUtf8(FailureText(row.failure));
  }
  // Reached only for a value outside the enum.
  return {};
}

QueueModel::QueueModel(QObject* parent) : QAbstractTableModel(parent) {}

int QueueModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : size();
}

int QueueModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 3;
}

QString QueueModel::text(int index, int column) const {
  if (index < 0 || index >= size()) return {};
  const QueueRow& r = row(index);
  switch (column) {
    case ColumnInput:
      return r.inputName;
    case ColumnOutput:
      return r.outputName;
    case ColumnStatus:
      return StatusText(r);
    default:
      return {};
  }
}

QVariant QueueModel::data(const QModelIndex& index, int role) const {
  // Indices past the end give an empty variant instead of reading outside rows_.
  if (!index.isValid() || index.row() >= size()) return {};
  const QueueRow& r = row(index.row());
  switch (role) {
    case Qt::DisplayRole:
      return text(index.row(), index.column());
    case Qt::ToolTipRole: {
      // The tooltip is the note, a blank line, then the details. Either one is shown alone when
      // the other is empty, and the result is an empty string when both are.
      const QString details = detailsFor ? detailsFor(r) : QString();
      if (r.note.isEmpty()) return details;
      return details.isEmpty() ? r.note : r.note + QStringLiteral("\n\n") + details;
    }
    case Qt::FontRole:
      if (r.state == RowState::Converting) {
        QFont bold;
        bold.setBold(true);
        return bold;
      }
      return {};
    default:
      return {};
  }
}

QVariant QueueModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case ColumnInput:
      return tr("Input File");
    case ColumnOutput:
      return tr("Output File");
    case ColumnStatus:
      return tr("Status");
    default:
      return {};
  }
}

Qt::ItemFlags QueueModel::flags(const QModelIndex& index) const {
  // Drops land on the list as a whole, whatever row is under the mouse.
  if (!index.isValid()) return Qt::ItemIsDropEnabled;
  return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDropEnabled;
}

QStringList QueueModel::mimeTypes() const {
  return {QStringLiteral("text/uri-list")};
}

Qt::DropActions QueueModel::supportedDropActions() const {
  return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

bool QueueModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                 const QModelIndex&) const {
  return data != nullptr && data->hasUrls();
}

bool QueueModel::dropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex&) {
  if (data == nullptr || !data->hasUrls()) return false;
  emit filesDropped(data->urls());
  // The files are added by the window; nothing of the drag is to be removed at its source.
  return false;
}

FileId QueueModel::append(const std::string& inputPath) {
  QueueRow r;
  // Ids start at 1 and only grow, so 0 is never an id and a removed row's id is never given out
  // again.
  r.id = ++lastId_;
  r.inputPath = inputPath;
  const QString path = QString::fromStdString(inputPath);
  // Everything after the last slash; a path without one keeps the whole, since lastIndexOf gives
  // -1 and mid(0) is the full string.
  r.inputName = path.mid(path.lastIndexOf(u'/') + 1);
  r.outputName = OutputNameFor(r.inputName);
  beginInsertRows({}, size(), size());
  rows_.push_back(std::move(r));
  endInsertRows();
  return lastId_;
}

int QueueModel::indexOf(FileId id) const {
  // A linear scan: ids are unique but stop following the row order once rows have moved.
  for (int i = 0; i < size(); ++i) {
    if (rows_[static_cast<size_t>(i)].id == id) return i;
  }
  return -1;
}

bool QueueModel::contains(const std::string& inputPath) const {
  return std::any_of(rows_.begin(), rows_.end(),
                     [&inputPath](const QueueRow& r) { return r.inputPath == inputPath; });
}

void QueueModel::changed(int index) {
  // All three columns of the row repaint, since one change may touch several of them.
  emit dataChanged(this->index(index, 0), this->index(index, columnCount() - 1));
}

void QueueModel::update(FileId id, const std::function<void(QueueRow&)>& change) {
  const int index = indexOf(id);
  if (index < 0) return;
  change(rows_[static_cast<size_t>(index)]);
  changed(index);
}

void QueueModel::updateAll(const std::function<void(QueueRow&)>& change) {
  if (rows_.empty()) return;
  for (QueueRow& r : rows_) change(r);
  // One signal over the whole table instead of one per row.
  emit dataChanged(index(0, 0), index(size() - 1, columnCount() - 1));
}

bool QueueModel::swap(int a, int b) {
  if (a < 0 || b < 0 || a >= size() || b >= size()) return false;
  // Swapping a row with itself changes nothing but still counts as done.
  if (a == b) return true;
  if (a > b) std::swap(a, b);
  // Row a goes below row b, then b (now just above a) goes to a's old place: the views
  // keep the selection and focus with the moved records.
  beginMoveRows({}, a, a, {}, b + 1);
  // E.g. a=1, b=3 over [A B C D]: this rotate gives [A C D B], then the second move takes D from
  // index 2 to index 1, giving [A D C B].
  std::rotate(rows_.begin() + a, rows_.begin() + a + 1, rows_.begin() + b + 1);
  endMoveRows();
  // Neighbouring rows (b equal to a+1) are already swapped by the first move alone.
  if (b - 1 > a) {
    beginMoveRows({}, b - 1, b - 1, {}, a);
    std::rotate(rows_.begin() + a, rows_.begin() + b - 1, rows_.begin() + b);
    endMoveRows();
  }
  return true;
}

std::vector<std::pair<int, QueueRow>> QueueModel::take(const std::vector<int>& indices) {
  std::vector<std::pair<int, QueueRow>> taken;
  // From the last row up, so that the indices still to take stay right.
  for (auto it = indices.rbegin(); it != indices.rend(); ++it) {
    const int index = *it;
    // Out-of-range indices are skipped and leave no entry in the result.
    if (index < 0 || index >= size()) continue;
    beginRemoveRows({}, index, index);
    taken.emplace_back(index, std::move(rows_[static_cast<size_t>(index)]));
    rows_.erase(rows_.begin() + index);
    endRemoveRows();
  }
  // Back to ascending order, which restore() expects: taking [1, 3] removes 3, then 1, and returns
  // the pairs for 1 and 3 in that order.
  std::reverse(taken.begin(), taken.end());
  return taken;
}

void QueueModel::restore(std::vector<std::pair<int, QueueRow>> rows) {
  // Ascending, so that each row goes back between the neighbours it had.
  for (auto& [index, r] : rows) {
    // An index past the end appends instead, for when the list has shrunk since the take.
    const int at = std::min(index, size());
    beginInsertRows({}, at, at);
    rows_.insert(rows_.begin() + at, std::move(r));
    endInsertRows();
  }
}

}  // namespace qm
