// The window that shows a run's log: the text of the log file, read when it opens and
// again on Reload, selectable so that it can be pasted into a report.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPlainTextEdit;

namespace qm {

class LogWindow : public QDialog {
  Q_OBJECT

 public:
  explicit LogWindow(QWidget* owner);
  // Shows the log at `path` ("" or unreadable: says there is none yet).
  void showLog(const QString& path);
  void reload();
  QPlainTextEdit* text() const { return text_; }
  QString path() const { return path_; }

 private:
  QString path_;
  QLabel* where_ = nullptr;
  QPlainTextEdit* text_ = nullptr;
};

}  // namespace qm
