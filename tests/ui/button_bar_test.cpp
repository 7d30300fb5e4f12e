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

// The colour the bar treats as transparent. Strip pixels of this colour let the bar's background
// through, as painting() checks at (4, 4).
const QColor kKey(192, 192, 192);
// Set on the bar in init(). painting() expects it where key pixels are and around a disabled
// button, which gets no frame.
const QColor kBackground(214, 219, 235);

// Receives the commands the bar posts.
class CommandRecorder : public QWidget {
 public:
  // Command ids in the order they arrived. posted() delivers pending events before reading this
  // list.
  std::vector<int> commands;

 protected:
  // Catches the bar's command events by type, records the id and returns true so QWidget never
  // sees them. Every other event goes on to QWidget.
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
  // Three 32-pixel-wide cells side by side, one per button. The tests treat button i as spanning x
  // 32i to 32i+31: x = 40 is index 1, x = 70 is index 2, and x = 150 is past the third button.
  QImage strip(96, 32, QImage::Format_RGB32);
  strip.fill(kKey);
  QPainter p(&strip);
  // Each square covers 8 to 23 inside its cell, so (16, 16) is red and (4, 4) keeps the key
  // colour.
  for (int i = 0; i < 3; ++i) p.fillRect(i * 32 + 8, 8, 16, 16, QColor(255, 0, 0));
  return strip;
}

}  // namespace

class ButtonBarTest : public QObject {
  Q_OBJECT

 private:
  // The recorder is the bar's Qt parent, so resetting it in cleanup() also deletes the bar.
  std::unique_ptr<CommandRecorder> parent_;
  qm::ButtonBar* bar_ = nullptr;

  void send(QEvent::Type type, QPoint pos, Qt::MouseButtons buttons) {
    // Press and release report LeftButton as the button that changed, and moves report none. The
    // `buttons` argument is the state after the event, which is why releaseAt passes NoButton.
    const Qt::MouseButton button = (type == QEvent::MouseMove) ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(pos), QPointF(bar_->mapToGlobal(pos)), button, buttons,
                      Qt::NoModifier);
    // sendEvent delivers at once, so the bar's indices can be checked on the next line.
    QApplication::sendEvent(bar_, &event);
  }
  void press(QPoint pos) { send(QEvent::MouseButtonPress, pos, Qt::LeftButton); }
  void move(QPoint pos, bool held) {
    send(QEvent::MouseMove, pos, held ? Qt::MouseButtons(Qt::LeftButton) : Qt::NoButton);
  }
  void releaseAt(QPoint pos) { send(QEvent::MouseButtonRelease, pos, Qt::NoButton); }
  std::vector<int> posted() {
    // Commands reach the recorder as posted events. Without flushing them here, the list would
    // still be empty right after a click.
    QCoreApplication::sendPostedEvents(parent_.get(), qm::CommandEvent::kType);
    return parent_->commands;
  }
  // grab() repaints the bar into a pixmap, so the pixel reflects the current hover, press and
  // enabled state.
  QColor pixelAt(QPoint pos) { return bar_->grab().toImage().pixelColor(pos); }

 private slots:
  void init() {
    parent_ = std::make_unique<CommandRecorder>();
    // Ids 101 to 103 go with strip images 0 to 2, so index 0 posts 101.
    bar_ = new qm::ButtonBar(TestStrip(), kKey, {{101, "one"}, {102, "two"}, {103, "three"}},
                             parent_.get());
    bar_->setBackgroundColor(kBackground);
    // 200 pixels leaves the area from x = 96 onward with no button under it.
    bar_->setGeometry(0, 0, 200, 32);
  }
  void cleanup() { parent_.reset(); }

  // The press at x = 40 selects button 1 but posts nothing. The release at (41, 12) lands on the
  // same button, posts 102 and clears the pressed index.
  void clickPostsOnRelease() {
    press({40, 10});
    QVERIFY(posted().empty());
    QCOMPARE(bar_->pressedIndex(), 1);
    releaseAt({41, 12});
    QCOMPARE(posted(), std::vector<int>{102});
    QCOMPARE(bar_->pressedIndex(), -1);
  }

  // Each row lists the held-button moves after a press on button 0, where the release lands, and
  // whether 101 is posted.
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
    press({10, 10});
    for (const QPoint& pos : moves) {
      // The hover stays at 0 even at (300, 50), outside the bar.
      move(pos, true);
      // While pressing, the hover stays on the pressed button.
      QCOMPARE(bar_->hoverIndex(), 0);
    }
    releaseAt(release);
    // Only a release back on button 0 posts, including after leaving the bar and returning.
    QCOMPARE(posted(), posts ? std::vector<int>{101} : std::vector<int>{});
  }

  void disabledButtonIgnoresMouse() {
    // A disabled button gets no hover, no press and no command.
    bar_->setCommandEnabled(102, false);
    QVERIFY(!bar_->isCommandEnabled(102));
    move({40, 10}, false);
    QCOMPARE(bar_->hoverIndex(), -1);
    press({40, 10});
    QCOMPARE(bar_->pressedIndex(), -1);
    releaseAt({40, 10});
    QVERIFY(posted().empty());
    // Disabled after the press began: the release no longer posts.
    press({10, 10});
    // Disabling the pressed button before the release is enough to stop the command.
    bar_->setCommandEnabled(101, false);
    releaseAt({10, 10});
    QVERIFY(posted().empty());
  }

  void hoverFollowsMouseAndLeave() {
    move({70, 5}, false);
    QCOMPARE(bar_->hoverIndex(), 2);
    move({5, 5}, false);
    QCOMPARE(bar_->hoverIndex(), 0);
    move({150, 5}, false);  // beyond the last button
    QCOMPARE(bar_->hoverIndex(), -1);
    move({5, 5}, false);
    // Leave clears the hover even though the last move was over button 0.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(bar_, &leave);
    QCOMPARE(bar_->hoverIndex(), -1);
  }

  void painting() {
    // Key colour is transparent: the background shows; the image shows as drawn.
    QCOMPARE(pixelAt({4, 4}), kBackground);
    QCOMPARE(pixelAt({16, 16}), QColor(255, 0, 0));
    // Hover: raised frame (white top-left, black bottom-right).
    move({16, 16}, false);
    // The frame is checked at the corners of button 0's 32 × 32 cell.
    QCOMPARE(pixelAt({0, 0}), QColor(Qt::white));
    QCOMPARE(pixelAt({31, 31}), QColor(Qt::black));
    // Pressed: sunken frame.
    press({16, 16});
    QCOMPARE(pixelAt({0, 0}), QColor(Qt::black));
    QCOMPARE(pixelAt({31, 31}), QColor(Qt::white));
    releaseAt({16, 16});
    // Disabled: image blended 25 % towards grey, never a frame even under the mouse.
    bar_->setCommandEnabled(101, false);
    move({16, 16}, false);
    // Each channel is (3 × image + 192) / 4 in integer arithmetic: red gives (765 + 192) / 4 = 239
    // and zero gives 48, so the expected colour is (239, 48, 48).
    const QColor blended((255 * 3 + 192) / 4, 192 / 4, 192 / 4);
    QCOMPARE(pixelAt({16, 16}), blended);
    // The mouse is at (16, 16), yet the corners keep the background, so a disabled button gets no
    // hover frame.
    QCOMPARE(pixelAt({0, 0}), kBackground);
    QCOMPARE(pixelAt({31, 31}), kBackground);
  }
};

QTEST_MAIN(ButtonBarTest)
#include "button_bar_test.moc"
