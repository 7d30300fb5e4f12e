// The file queue: one record per row, shown in three columns (input, output, status). The
// rows carry stable ids, so that a run's reports find their row wherever it has moved.
#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "settings/video_codec.h"
#include "ui/input_info.h"

namespace qm {

// Where a row stands; the Status column shows it in words.
enum class RowState { Waiting, Converting, Completed, Canceled, Failed };

enum QueueColumn : int { ColumnInput = 0, ColumnOutput = 1, ColumnStatus = 2 };

struct QueueRow {
  FileId id = 0;
  std::string inputPath;
  QString inputName;       // the input's file name
  QString outputName;      // the movie's file name: wanted before the run, claimed once started
  std::string outputPath;  // the movie's full path, once the row has started
  VideoCodec codec = VideoCodec::Mpeg4;  // the settings' codec when the row started
  RowState state = RowState::Waiting;
  int percent = 0;                          // Converting: of the whole job
  FailureCode failure = FailureCode::None;  // Failed: which kind
  std::string failureReason;                // Failed: why, in full
  // What the row's tooltip says of the movie: its title and the notes of its job, or the
  // reason it failed.
  QString note;
  bool copiedToPsp = false;  // its movie went onto the stick after the run
  bool infoKnown = false;    // `info` holds what the file was found to be
  InputInfo info;
};

// The file name with its extension replaced by ".mp4", or ".mp4" appended when it has none.
// A leading dot (a hidden file's name) does not start an extension.
QString OutputNameFor(const QString& fileName);

// What the Status column says of a row: "", "42%", "Completed", "Failed: no sound" ...
QString StatusText(const QueueRow& row);

class QueueModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit QueueModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Files dropped on the queue are offered through filesDropped; rows never move by drag.
  QStringList mimeTypes() const override;
  Qt::DropActions supportedDropActions() const override;
  bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                       const QModelIndex& parent) const override;
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;

  // Appends a row for the file; returns its id.
  FileId append(const std::string& inputPath);
  const QueueRow& row(int index) const { return rows_[static_cast<size_t>(index)]; }
  int size() const { return static_cast<int>(rows_.size()); }
  // The row's index, -1 when it is gone.
  int indexOf(FileId id) const;
  bool contains(const std::string& inputPath) const;
  // What column `column` of row `index` shows.
  QString text(int index, int column) const;

  // Changes the row with `id` (nothing when it is gone) and shows the change.
  void update(FileId id, const std::function<void(QueueRow&)>& change);
  void updateAll(const std::function<void(QueueRow&)>& change);
  // Swaps two rows; false when either index is out of range.
  bool swap(int a, int b);
  // Takes the rows out (ascending indices) and hands them back with their indices.
  std::vector<std::pair<int, QueueRow>> take(const std::vector<int>& indices);
  // Puts rows taken earlier back where they were (ascending indices).
  void restore(std::vector<std::pair<int, QueueRow>> rows);

  // The details of a row shown in its tooltip after the row's own note; asked only when the
  // tooltip is about to show.
  std::function<QString(const QueueRow& row)> detailsFor;

 signals:
  void filesDropped(const QList<QUrl>& urls);

 private:
  void changed(int index);

  std::vector<QueueRow> rows_;
  FileId lastId_ = 0;
};

}  // namespace qm
