// The button bar's mouse rules and its painting of enabled, disabled, hover and pressed
// buttons.
#include "ui/button_bar.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QtTest>
#include <vector>

#include "ui/command_ids.h"

namespace {

const QColor kKey(192, 192, 192);
const QColor kBackground(214, 219, 235);

// Receives the commands the bar posts.
class CommandRecorder : public QWidget {
 public:
  std::vector<int> commands;

 protected:
  bool event(QEvent* event) override {
    if (event->type() == qm::CommandEvent::kType) {
      commands.push_back(static_cast<qm::CommandEvent*>(event)->commandId());
      return true;
    }
    return QWidget::event(event);
  }
};

// Three 32 x 32 images: key colour with a red square in the middle.
QImage TestStrip() {
  QImage strip(96, 32, QImage::Format_RGB32);
  strip.fill(kKey);
  QPainter p(&strip);
  for (int i = 0; i < 3; ++i) p.fillRect(i * 32 + 8, 8, 16, 16, QColor(255, 0, 0));
  return strip;
}

}  // namespace

class ButtonBarTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<CommandRecorder> parent_;
  qm::ButtonBar* bar_ = nullptr;

  void Send(QEvent::Type type, QPoint pos, Qt::MouseButtons buttons) {
    const Qt::MouseButton button = (type == QEvent::MouseMove) ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(pos), QPointF(bar_->mapToGlobal(pos)), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(bar_, &event);
  }
  void Press(QPoint pos) { Send(QEvent::MouseButtonPress, pos, Qt::LeftButton); }
  void Move(QPoint pos, bool held) {
    Send(QEvent::MouseMove, pos, held ? Qt::MouseButtons(Qt::LeftButton) : Qt::NoButton);
  }
  void Release(QPoint pos) { Send(QEvent::MouseButtonRelease, pos, Qt::NoButton); }
  std::vector<int> Posted() {
    QCoreApplication::sendPostedEvents(parent_.get(), qm::CommandEvent::kType);
    return parent_->commands;
  }
  QColor PixelAt(QPoint pos) { return bar_->grab().toImage().pixelColor(pos); }

 private slots:
  void init() {
    parent_ = std::make_unique<CommandRecorder>();
    bar_ = new qm::ButtonBar(TestStrip(), kKey, {{101, "one"}, {102, "two"}, {103, "three"}},
                             parent_.get());
    bar_->SetBackgroundColor(kBackground);
    bar_->setGeometry(0, 0, 200, 32);
  }
  void cleanup() { parent_.reset(); }

  void clickPostsOnRelease() {
    Press({40, 10});
    QVERIFY(Posted().empty());
    QCOMPARE(bar_->pressedIndex(), 1);
    Release({41, 12});
    QCOMPARE(Posted(), std::vector<int>{102});
    QCOMPARE(bar_->pressedIndex(), -1);
  }

  void pressMoveOffRelease_data() {
    QTest::addColumn<QList<QPoint>>("moves");
    QTest::addColumn<QPoint>("release");
    QTest::addColumn<bool>("posts");
    QTest::newRow("released on another button")
        << QList<QPoint>{{70, 10}} << QPoint(70, 10) << false;
    QTest::newRow("released outside the bar")
        << QList<QPoint>{{300, 50}} << QPoint(300, 50) << false;
    QTest::newRow("moved off and back")
        << QList<QPoint>{{300, 50}, {20, 20}} << QPoint(20, 20) << true;
    QTest::newRow("moved within the button")
        << QList<QPoint>{{2, 2}, {30, 30}} << QPoint(31, 31) << true;
  }
  void pressMoveOffRelease() {
    QFETCH(QList<QPoint>, moves);
    QFETCH(QPoint, release);
    QFETCH(bool, posts);
    Press({10, 10});
    for (const QPoint& pos : moves) {
      Move(pos, true);
      // While pressing, the hover stays on the pressed button.
      QCOMPARE(bar_->hoverIndex(), 0);
    }
    Release(release);
    QCOMPARE(Posted(), posts ? std::vector<int>{101} : std::vector<int>{});
  }

  void disabledButtonIgnoresMouse() {
    bar_->SetEnabled(102, false);
    QVERIFY(!bar_->IsEnabled(102));
    Move({40, 10}, false);
    QCOMPARE(bar_->hoverIndex(), -1);
    Press({40, 10});
    QCOMPARE(bar_->pressedIndex(), -1);
    Release({40, 10});
    QVERIFY(Posted().empty());
    // Disabled after the press began: the release no longer posts.
    Press({10, 10});
    bar_->SetEnabled(101, false);
    Release({10, 10});
    QVERIFY(Posted().empty());
  }

  void hoverFollowsMouseAndLeave() {
    Move({70, 5}, false);
    QCOMPARE(bar_->hoverIndex(), 2);
    Move({5, 5}, false);
    QCOMPARE(bar_->hoverIndex(), 0);
    Move({150, 5}, false);  // beyond the last button
    QCOMPARE(bar_->hoverIndex(), -1);
    Move({5, 5}, false);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(bar_, &leave);
    QCOMPARE(bar_->hoverIndex(), -1);
  }

  void painting() {
    // Key colour is transparent: the background shows; the image shows as drawn.
    QCOMPARE(PixelAt({4, 4}), kBackground);
    QCOMPARE(PixelAt({16, 16}), QColor(255, 0, 0));
    // Hover: raised frame (white top-left, black bottom-right).
    Move({16, 16}, false);
    QCOMPARE(PixelAt({0, 0}), QColor(Qt::white));
    QCOMPARE(PixelAt({31, 31}), QColor(Qt::black));
    // Pressed: sunken frame.
    Press({16, 16});
    QCOMPARE(PixelAt({0, 0}), QColor(Qt::black));
    QCOMPARE(PixelAt({31, 31}), QColor(Qt::white));
    Release({16, 16});
    // Disabled: image blended 25 % towards grey, never a frame even under the mouse.
    bar_->SetEnabled(101, false);
    Move({16, 16}, false);
    const QColor blended((255 * 3 + 192) / 4, 192 / 4, 192 / 4);
    QCOMPARE(PixelAt({16, 16}), blended);
    QCOMPARE(PixelAt({0, 0}), kBackground);
    QCOMPARE(PixelAt({31, 31}), kBackground);
  }
};

QTEST_MAIN(ButtonBarTest)
#include "button_bar_test.moc"
