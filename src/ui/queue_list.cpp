#include "ui/queue_list.h"

#include <QDragEnterEvent>
#include <QMimeData>

#include "engine/output_names.h"
#include "ui/flat_header.h"

namespace qm {

QueueRow::QueueRow(const QString& inputName, const QString& outputName, std::string inputPath)
    : QTreeWidgetItem(QTreeWidgetItem::UserType) {
  setText(kColumnInput, inputName);
  setText(kColumnOutput, outputName);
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
