/*
 * Paints a centred hint over an item view's viewport while the view's model has no rows. The hint
 * is a child of the viewport, lets mouse events through, and follows the viewport's size through
 * an event filter. The model's insert, remove, reset and layout signals call update(), which
 * resizes the hint, shows it only when rowCount() is 0, and raises it above the viewport's other
 * children.
 */
#include "ui/empty_view_hint.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QEvent>
#include <QPainter>

namespace qm {

QString EmptyQueueHintText() {
  return QObject::tr("Drop video files or folders here,\nor add them with Add File(s) (Ctrl+O)");
}

EmptyViewHint::EmptyViewHint(QAbstractItemView* view, const QString& text)
    : QWidget(view->viewport()), model_(view->model()), text_(text) {
  // Clicks and drags fall through, so selection and drops reach the view under the hint.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setAcceptDrops(false);
  setFocusPolicy(Qt::NoFocus);
  view->viewport()->installEventFilter(this);
  // QPointer turns null if the model is deleted; update() then hides the hint.
  if (model_ != nullptr) {
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
      connect(model_, signal, this, &EmptyViewHint::update);
    }
    connect(model_, &QAbstractItemModel::modelReset, this, &EmptyViewHint::update);
    connect(model_, &QAbstractItemModel::layoutChanged, this, &EmptyViewHint::update);
  }
  setGeometry(view->viewport()->rect());
  update();
}

void EmptyViewHint::update() {
  setGeometry(parentWidget()->rect());
  setVisible(model_ != nullptr && model_->rowCount() == 0);
  if (isVisible()) {
    raise();
    QWidget::update();
  }
}

bool EmptyViewHint::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (watched == parent() && (type == QEvent::Resize || type == QEvent::Show)) {
    setGeometry(static_cast<QWidget*>(watched)->rect());
  }
  return false;
}

void EmptyViewHint::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QColor ink = palette().color(QPalette::PlaceholderText);
  painter.setPen(ink);
  QFont font = painter.font();
  font.setPointSizeF(font.pointSizeF() * 1.2);
  painter.setFont(font);
  painter.drawText(rect().adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap, text_);
}

}  // namespace qm
