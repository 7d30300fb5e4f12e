// The file queue: a three-column list whose rows each own their QueueEntry.
#pragma once

#include <QList>
#include <QTreeWidget>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/engine.h"
#include "settings/video_codec.h"
#include "ui/input_info.h"

namespace qm {

// Where a row stands; the Status column shows it in words.
enum class RowState { Waiting, Converting, Completed, Canceled, Failed };

// The record behind one queue row.
struct QueueEntry {
  std::string inputPath;
  std::string outputPath;               // composed when the row is started
  VideoCodec codec = VideoCodec::H264;  // the settings' codec when the row was started
  RowState state = RowState::Waiting;
  FailureCode failure = FailureCode::None;  // Failed: which kind
  std::string failureReason;                // Failed: why, in full
  bool probed = false;                      // info holds what the file was found to be
  InputInfo info;
};

enum QueueColumn : int { ColumnInput = 0, ColumnOutput = 1, ColumnStatus = 2 };

// One row; deleting the item frees its entry.
class QueueRow : public QTreeWidgetItem {
 public:
  QueueRow(const QString& inputName, const QString& outputName, std::string inputPath);
  QueueEntry entry;
};

// The file name with its extension replaced by ".mp4", or ".mp4" appended when it has none.
// A leading dot (a hidden file's name) does not start an extension.
QString OutputNameFor(const QString& fileName);

class QueueList : public QTreeWidget {
  Q_OBJECT

 public:
  explicit QueueList(QWidget* parent);

  QueueRow* row(int index) const;
  // The details of a row shown in its tooltip, after the row's own tooltip (a failure's
  // reason); asked only when the tooltip is about to show.
  std::function<QString(int row)> detailsFor;
  // Shows the row's tooltip anew when it is the one up (its details have come in).
  void refreshToolTip(int row);

 signals:
  void filesDropped(const QList<QUrl>& urls);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  // The tooltip of the item at `pos` (viewport coordinates): the row's own, then its details.
  QString toolTipText(QTreeWidgetItem* item, const QPoint& pos) const;
  QString shownToolTip_;  // the text last shown, to know whether it is still up
  int shownRow_ = -1;
};

}  // namespace qm
