/*
 * A dialog with the log's path above a read-only, unwrapped, fixed-font text view. showLog sets
 * the path, and reload reads the file again each time, showing at most its last 4 MiB scrolled to
 * the end.
 */
#include "ui/log_window.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace qm {
namespace {

// A log larger than this is shown from its end.
constexpr qint64 kShownBytes = qint64{4} << 20;

}  // namespace

LogWindow::LogWindow(QWidget* owner) : QDialog(owner) {
  setWindowTitle(tr("Log of the run"));
  where_ = new QLabel(this);
  where_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  text_ = new QPlainTextEdit(this);
  text_->setReadOnly(true);
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  QPushButton* reloadButton = buttons->addButton(tr("Reload"), QDialogButtonBox::ActionRole);
  reloadButton->setToolTip(tr("Read the log again: a run going on adds to it"));
  connect(reloadButton, &QPushButton::clicked, this, &LogWindow::reload);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(where_);
  layout->addWidget(text_);
  layout->addWidget(buttons);
  resize(760, 480);
}

void LogWindow::showLog(const QString& path) {
  path_ = path;
  reload();
}

void LogWindow::reload() {
  // An empty path means no run has been logged, so the text is cleared.
  if (path_.isEmpty()) {
    where_->setText(tr("No run has been logged yet."));
    text_->clear();
    return;
  }
  where_->setText(QDir::toNativeSeparators(path_));
  QFile file(path_);
  if (!file.open(QIODevice::ReadOnly)) {
    // A read error is shown in the text area in place of the log.
    text_->setPlainText(tr("The log cannot be read: %1").arg(file.errorString()));
    return;
  }
  // A larger log shows only its tail, which can start partway through a line.
  if (file.size() > kShownBytes) file.seek(file.size() - kShownBytes);
  text_->setPlainText(QString::fromUtf8(file.read(kShownBytes)));
  // Scrolled to the bottom, so the newest lines are in view after each reload.
  text_->verticalScrollBar()->setValue(text_->verticalScrollBar()->maximum());
}

}  // namespace qm
