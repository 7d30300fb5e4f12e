// The painted frame of the borderless window: its caption moves it, its edges resize it,
// and the window maximises itself where the window manager would not.
#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <algorithm>

#include "ui/command_ids.h"
#include "ui/main_window.h"
#include "ui/main_window_common.h"
#include "ui/ui_palette.h"

namespace qm {
namespace {

// How far from the window's edge a press resizes it.
constexpr int kResizeBorder = 5;

}  // namespace

// A frameless window is maximised by the window itself: several window managers ignore the
// request for a window without their frame.
void MainWindow::toggleMaximized() {
  if (isMaximized()) {
    showNormal();
  } else if (zoomed_) {
    zoomed_ = false;
    setGeometry(normalGeometry_);
  } else {
    normalGeometry_ = geometry();
    QScreen* here = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    zoomed_ = true;
    setGeometry(here->availableGeometry());
  }
  layoutChildren();
}

void MainWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawPixmap(0, 0, caption_.bitmap());
  p.fillRect(QRect(0, caption_.height(), width(), height() - caption_.height()), kBodyColor);
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  const QPoint pos = event->position().toPoint();
  if (const Qt::Edges edges = resizeEdgesAt(pos)) {
    if (windowHandle() == nullptr || !windowHandle()->startSystemResize(edges)) {
      resizing_ = edges;
      resizeStart_ = geometry();
      resizePress_ = event->globalPosition().toPoint();
    }
    return;
  }
  switch (caption_.hitTest(pos)) {
    case CaptionSkin::Hit::Caption:
      // The move starts once the mouse moves: a window system that moves the window takes
      // the mouse, and a double click (maximise) would never reach the window.
      movePending_ = true;
      movePress_ = event->globalPosition().toPoint();
      break;
    case CaptionSkin::Hit::SystemMenu: {
      QMenu systemMenu(this);
      QAction* minimize = systemMenu.addAction(tr("Minimize"));
      QAction* closeAction = systemMenu.addAction(tr("Close"));
      QAction* chosen = systemMenu.exec(mapToGlobal(QPoint(0, caption_.height())));
      if (chosen == minimize) PostCommand(this, CmdMinimize);
      if (chosen == closeAction) PostCommand(this, CmdClose);
      break;
    }
    case CaptionSkin::Hit::Client:
      QWidget::mousePressEvent(event);
      break;
  }
}

Qt::Edges MainWindow::resizeEdgesAt(const QPoint& point) const {
  Qt::Edges edges;
  if (maximized() || point.y() < caption_.height()) return edges;
  if (point.x() < kResizeBorder) edges |= Qt::LeftEdge;
  if (point.x() >= width() - kResizeBorder) edges |= Qt::RightEdge;
  if (point.y() >= height() - kResizeBorder) edges |= Qt::BottomEdge;
  return edges;
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
  const QPoint global = event->globalPosition().toPoint();
  if (movePending_ && (event->buttons() & Qt::LeftButton) &&
      (global - movePress_).manhattanLength() >= QApplication::startDragDistance()) {
    movePending_ = false;
    // The window system's own move works on every platform that has one (Wayland
    // included); elsewhere the window follows the mouse itself.
    if (windowHandle() == nullptr || !windowHandle()->startSystemMove()) {
      dragging_ = true;
      dragOffset_ = movePress_ - frameGeometry().topLeft();
    }
  }
  if (dragging_) move(global - dragOffset_);
  if (resizing_) {
    QRect g = resizeStart_;
    const QPoint d = global - resizePress_;
    if (resizing_ & Qt::LeftEdge)
      g.setLeft(std::min(g.left() + d.x(), g.right() - kMinimumSize.width() + 1));
    if (resizing_ & Qt::RightEdge) g.setRight(g.right() + d.x());
    if (resizing_ & Qt::BottomEdge) g.setBottom(g.bottom() + d.y());
    setGeometry(g);
  }
  if (event->buttons() == Qt::NoButton) {
    const Qt::Edges edges = resizeEdgesAt(event->position().toPoint());
    const bool leftOrRight = (edges & (Qt::LeftEdge | Qt::RightEdge)) != 0;
    const bool bottom = (edges & Qt::BottomEdge) != 0;
    if (leftOrRight && bottom) {
      setCursor((edges & Qt::LeftEdge) ? Qt::SizeBDiagCursor : Qt::SizeFDiagCursor);
    } else if (leftOrRight) {
      setCursor(Qt::SizeHorCursor);
    } else if (bottom) {
      setCursor(Qt::SizeVerCursor);
    } else {
      unsetCursor();
    }
  }
  QWidget::mouseMoveEvent(event);
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event) {
  dragging_ = false;
  movePending_ = false;
  resizing_ = {};
  QWidget::mouseReleaseEvent(event);
}

void MainWindow::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton &&
      caption_.hitTest(event->position().toPoint()) == CaptionSkin::Hit::Caption) {
    movePending_ = false;
    toggleMaximized();
    return;
  }
  QWidget::mouseDoubleClickEvent(event);
}

}  // namespace qm
