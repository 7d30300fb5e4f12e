/*
 * Asks whether to stop a running conversion, and names the file a stop leaves behind. AskStop
 * shows a modal question whose default and Esc answer keep converting, with a check box, ticked at
 * first, for keeping partial movies. PartialMoviePath is independent: it picks a free name beside
 * the movie.
 */
#include "ui/stop_question.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace qm {

StopAnswer AskStop(QWidget* owner, bool quitting) {
  QMessageBox box(owner);
  box.setWindowTitle(QObject::tr("Quillmarsh PSP Video Converter"));
  box.setIcon(QMessageBox::Question);
  box.setText(quitting ? QObject::tr("Files are still converting. Stop them and quit?")
                       : QObject::tr("Files are still converting. Stop them?"));
  box.setInformativeText(
      QObject::tr("A stopped file leaves a movie that ends where the stop came."));
  QPushButton* stop = box.addButton(quitting ? QObject::tr("Stop and quit") : QObject::tr("Stop"),
                                    QMessageBox::AcceptRole);
  QPushButton* keep = box.addButton(QObject::tr("Keep converting"), QMessageBox::RejectRole);
  box.setDefaultButton(keep);
  box.setEscapeButton(keep);
  auto* partial =
      new QCheckBox(QObject::tr("Keep the partial movies, named \"<name> (partial).mp4\""), &box);
  partial->setChecked(true);
  partial->setToolTip(QObject::tr("Unchecked, the partial movies are removed."));
  box.setCheckBox(partial);
  box.exec();
  StopAnswer answer;
  // Only a click on the stop button stops the run; Esc or the keep button leave stop false.
  answer.stop = box.clickedButton() == stop;
  // The box's state is reported even when the answer is to keep converting.
  answer.keepPartial = partial->isChecked();
  return answer;
}

QString PartialMoviePath(const QString& moviePath) {
  const QFileInfo info(moviePath);
  // completeBaseName keeps inner dots: "a.b.mp4" gives base ".../a.b" and suffix ".mp4".
  const QString base = info.path() + u'/' + info.completeBaseName();
  const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
  QString path = base + QStringLiteral(" (partial)") + suffix;
  // Counting starts at 2, so the names go "(partial)", "(partial 2)", "(partial 3)" until one is
  // not on disk.
  for (int n = 2; QFileInfo::exists(path); ++n)
    path = base + QStringLiteral(" (partial %1)").arg(n) + suffix;
  return path;
}

}  // namespace qm
