// A hint painted over an empty list or table ("drop files here ..."), gone as soon as the
// view has a row. It sits on the view's viewport and lets every click and drop through, so
// it works over any item view, whatever model it shows.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QAbstractItemModel;
class QAbstractItemView;

namespace qm {

class EmptyViewHint : public QWidget {
  Q_OBJECT

 public:
  // Watches view's model as it is now; make the hint after the view has its model.
  EmptyViewHint(QAbstractItemView* view, const QString& text);

  // Shows itself when the model has no rows, hides itself otherwise.
  void update();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QPointer<QAbstractItemModel> model_;
  QString text_;
};

// The hint the queue shows while it is empty.
QString EmptyQueueHintText();

}  // namespace qm
