/*
 * Builds the queue's tree widget as a flat three-column list that accepts only URL drops and
 * passes them on through filesDropped. Each row's tooltip is its own text followed by what
 * detailsFor returns. viewportEvent records the row and text it last showed, so that
 * refreshToolTip redraws that tooltip only while the same one is still up under the cursor.
 */
#include "ui/queue_list.h"

#include <QCursor>
#include <QDragEnterEvent>
#include <QHelpEvent>
#include <QMimeData>
#include <QToolTip>

#include "engine/engine.h"
#include "ui/flat_header.h"

namespace qm {

// row() casts every top-level item to QueueRow, so only QueueRow items may be added to the list.
QueueRow::QueueRow(const QString& inputName, const QString& outputName, std::string inputPath)
    : QTreeWidgetItem(QTreeWidgetItem::UserType) {
  setText(ColumnInput, inputName);
  setText(ColumnOutput, outputName);
  entry.inputPath = std::move(inputPath);
}

QString OutputNameFor(const QString& fileName) {
  return QString::fromStdString(MovieNameFor(fileName.toStdString()));
}

QueueList::QueueList(QWidget* parent) : QTreeWidget(parent) {
  setHeader(new FlatHeader(this));
  setColumnCount(3);
  setHeaderLabels({tr("Input File"), tr("Output File"), tr("Status")});
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DropOnly);
  setFrameShape(QFrame::StyledPanel);
  setFrameShadow(QFrame::Sunken);
  header()->setStretchLastSection(false);
}

QueueRow* QueueList::row(int index) const {
  return static_cast<QueueRow*>(topLevelItem(index));
}

// Accepting URL drags here and on each move is what lets dropEvent be reached; any other data is
// refused.
void QueueList::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void QueueList::dragMoveEvent(QDragMoveEvent* event) {
  if (event->mimeData()->hasUrls()) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void QueueList::dropEvent(QDropEvent* event) {
  if (!event->mimeData()->hasUrls()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  emit filesDropped(event->mimeData()->urls());
}

}  // namespace qm

namespace qm {

QString QueueList::toolTipText(QTreeWidgetItem* item, const QPoint& pos) const {
  // The details come first; the cell's own tooltip, when set, goes above them after a blank line.
  QString text = detailsFor(indexOfTopLevelItem(item));
  const QString own = item->toolTip(columnAt(pos.x()));
  if (!own.isEmpty()) text = own + QStringLiteral("\n\n") + text;
  return text;
}

bool QueueList::viewportEvent(QEvent* event) {
  // Without detailsFor, the widget's default tooltip handling runs instead.
  if (event->type() == QEvent::ToolTip && detailsFor) {
    auto* help = static_cast<QHelpEvent*>(event);
    if (QTreeWidgetItem* item = itemAt(help->pos())) {
      shownToolTip_ = toolTipText(item, help->pos());
      shownRow_ = indexOfTopLevelItem(item);
      QToolTip::showText(help->globalPos(), shownToolTip_, viewport(), visualItemRect(item));
      // True marks the event as handled, so the default handler shows no tooltip of its own.
      return true;
    }
  }
  return QTreeWidget::viewportEvent(event);
}

void QueueList::refreshToolTip(int row) {
  // Comparing the visible text with the one last shown makes sure no other tooltip has replaced
  // it.
  if (row != shownRow_ || !detailsFor || !QToolTip::isVisible() ||
      QToolTip::text() != shownToolTip_) {
    return;
  }
  QTreeWidgetItem* item = topLevelItem(row);
  if (item == nullptr) return;
  const QPoint pos = viewport()->mapFromGlobal(QCursor::pos());
  // The cursor may have left the row since; then nothing is redrawn.
  if (itemAt(pos) != item) return;
  shownToolTip_ = toolTipText(item, pos);
  QToolTip::showText(QCursor::pos(), shownToolTip_, viewport(), visualItemRect(item));
}

}  // namespace qm
