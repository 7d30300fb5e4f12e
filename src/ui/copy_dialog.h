// The dialog of Copy to PSP: the volume to copy to, filled when it opens and kept up to
// date while it is open, the one chosen last preselected; nothing starts until Copy.
#pragma once

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "ui/psp_device.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace qm {

class CopyVolumeDialog : public QDialog {
  Q_OBJECT

 public:
  // `movies`: how many movies the copy is for, for the dialog's line.
  CopyVolumeDialog(QWidget* owner, PspDevice* device, std::string preselected, int movies);
  ~CopyVolumeDialog() override;

  QComboBox* volumeList() const { return volumes_; }
  QPushButton* copyButton() const { return copy_; }
  // The chosen volume's mount path, once accepted.
  std::string volume() const;
  void refreshVolumes();

 private:
  PspDevice* device_;
  std::string preselected_;
  QComboBox* volumes_ = nullptr;
  QPushButton* copy_ = nullptr;
  std::vector<PspVolume> shown_;
  std::unique_ptr<VolumeWatch> watch_;
};

}  // namespace qm
