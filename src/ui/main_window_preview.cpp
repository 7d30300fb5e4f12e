// The preview beside the queue: a frame of the current row's file as its movie will show,
// with the settings that row converts with.
#include <QAction>
#include <QItemSelectionModel>
#include <QTableView>

#include "ui/command_ids.h"
#include "ui/main_window.h"
#include "ui/preview_pane.h"

namespace qm {

void MainWindow::createPreview() {
  preview_ = new PreviewPane(this);
  preview_->hide();
  connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &MainWindow::updatePreview);
}

void MainWindow::setPreviewShown(bool shown) {
  previewShown_ = shown;
  if (QAction* toggle = action(CmdPreview)) toggle->setChecked(shown);
  preview_->setVisible(shown);
  layoutChildren();
  updatePreview();
}

void MainWindow::updatePreview() {
  if (preview_ == nullptr || !previewShown_) return;
  const QModelIndex current = view_->currentIndex();
  const int row = current.isValid() ? current.row() : (rowCount() > 0 ? 0 : -1);
  if (row < 0) {
    preview_->showFile({});
    return;
  }
  preview_->showFile(MakeJobSpec(settingsForRow(row), queue_->row(row).inputPath, {}));
}

}  // namespace qm
