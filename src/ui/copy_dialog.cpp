/*
 * Builds the Copy to PSP dialog: a line, a list of mounted volumes and Cancel and Copy. Each item
 * shows the volume's name and holds its mount path as data. With a device, its watch queues
 * refreshVolumes whenever the volumes change. Copy is enabled only while a volume is selected.
 */
#include "ui/copy_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QVBoxLayout>

namespace qm {

// Trailing slashes are stripped from preselected so it compares equal to a mount path written
// without one; a lone "/" stays.
CopyVolumeDialog::CopyVolumeDialog(QWidget* owner, PspDevice* device, std::string preselected,
                                   int movies)
    : QDialog(owner), device_(device), preselected_(std::move(preselected)) {
  while (preselected_.size() > 1 && preselected_.back() == '/') preselected_.pop_back();
  setWindowTitle(tr("Copy to PSP"));
  auto* text = new QLabel(movies == 1 ? tr("Copy 1 converted movie to the PSP at:")
                                      : tr("Copy %1 converted movies to the PSP at:").arg(movies),
                          this);
  volumes_ = new QComboBox(this);
  volumes_->setToolTip(
      tr("The PSP's memory stick, connected by USB and mounted; movies already on it are not "
         "copied again"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
  copy_ = buttons->addButton(tr("Copy"), QDialogButtonBox::AcceptRole);
  copy_->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(volumes_, &QComboBox::currentIndexChanged, this,
          [this](int index) { copy_->setEnabled(index >= 0); });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  layout->addWidget(volumes_);
  layout->addWidget(buttons);
  setMinimumWidth(360);
  if (device_ != nullptr) {
    watch_ = device_->watchVolumes([this] {
      // Queued, so refreshVolumes runs from the dialog's own event loop whichever thread the watch
      // calls back on.
      QMetaObject::invokeMethod(this, &CopyVolumeDialog::refreshVolumes, Qt::QueuedConnection);
    });
  }
  refreshVolumes();
}

CopyVolumeDialog::~CopyVolumeDialog() {
  watch_.reset();
}

std::string CopyVolumeDialog::volume() const {
  const int index = volumes_->currentIndex();
  // Empty when no volume is selected.
  return index >= 0 ? volumes_->itemData(index).toString().toStdString() : std::string();
}

void CopyVolumeDialog::refreshVolumes() {
  std::vector<PspVolume> now =
      device_ != nullptr ? device_->listVolumes() : std::vector<PspVolume>{};
  // The pick stays while its volume is there; else the one chosen last, else the only one.
  std::string keep = volume();
  // Example: with B picked and the new list A, B, C, B stays selected. If B is gone and one volume
  // is left, that one is selected. With several and no match, nothing is selected.
  if (keep.empty()) keep = preselected_;
  volumes_->clear();
  int select = now.size() == 1 ? 0 : -1;
  for (const PspVolume& v : now) {
    volumes_->addItem(QString::fromStdString(v.displayName), QString::fromStdString(v.mountPath));
    if (v.mountPath == keep) select = volumes_->count() - 1;
  }
  volumes_->setCurrentIndex(select);
  // Set directly because, when the index was already -1 after clear, setCurrentIndex emits no
  // change and the lambda does not run.
  copy_->setEnabled(select >= 0);
  shown_ = std::move(now);
}

}  // namespace qm
