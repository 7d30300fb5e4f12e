// The dialogs at the end of a run: the failure notice and the completion dialog.
#pragma once

#include <QDialog>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/psp_device.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QRadioButton;
class QTimer;

namespace qm {

class FailureNoticeDialog : public QDialog {
  Q_OBJECT

 public:
  // openUrl opens the support page when its link is clicked. failures ("clip.avi: reason",
  // one per failed file) are listed under the text, where they can be selected and copied.
  FailureNoticeDialog(QWidget* owner, std::function<void(const QUrl&)> openUrl,
                      const QStringList& failures = {});

  QPlainTextEdit* failureList() const { return list_; }

 private:
  QPlainTextEdit* list_ = nullptr;
};

struct CompletionChoice {
  enum class Kind { None, OpenFolder, CopyToPsp } kind = Kind::None;
  std::string volume;  // mount path of the chosen PSP, for Kind::CopyToPsp
};

class CompletionDialog : public QDialog {
  Q_OBJECT

 public:
  // device may be null (no PSP support): the list stays empty. preselected is the volume
  // chosen last time; it is selected whenever it is in the list.
  // converted and failed are the counts of the run, shown under the first line.
  CompletionDialog(QWidget* owner, PspDevice* device, std::string preselected, int converted = -1,
                   int failed = 0);

  const CompletionChoice& choice() const { return choice_; }
  QRadioButton* openFolderButton() const { return openFolder_; }
  QRadioButton* copyButton() const { return copy_; }
  QComboBox* volumeList() const { return volumes_; }
  QLabel* countsLabel() const { return counts_; }
  ~CompletionDialog() override;
  // Reads the volumes again; the dialog does this whenever the mount table changes.
  void refreshVolumes();

 private:
  void confirmVolume();

  PspDevice* device_;
  std::string preselected_;
  CompletionChoice choice_;
  QRadioButton* openFolder_ = nullptr;
  QRadioButton* copy_ = nullptr;
  QComboBox* volumes_ = nullptr;
  QLabel* counts_ = nullptr;
  std::vector<PspVolume> shown_;
  std::unique_ptr<VolumeWatch> watch_;
};

}  // namespace qm
