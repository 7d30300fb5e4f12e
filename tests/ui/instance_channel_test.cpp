// One window per user: a second start hands its files to the running window.
#include "ui/instance_channel.h"

#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "ui/main_window.h"
#include "ui/queue_model.h"

class InstanceChannelTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir temp_;

 private slots:
  void initTestCase() {
    QVERIFY(temp_.isValid());
    qputenv("QUILLMARSH_SETTINGS", temp_.filePath("settings.ini").toLocal8Bit());
  }

  void secondStartHandsItsFilesToTheWindow() {
    const QString name = temp_.filePath("channel");
    // Nobody listens yet: the start that asks is the first and opens its window.
    QVERIFY(!qm::InstanceChannel::handOver(name, {"/videos/a.avi"}));

    qm::MainWindow window(qm::ConversionSettings{}, {});
    qm::InstanceChannel channel;
    QObject::connect(&channel, &qm::InstanceChannel::pathsReceived, &window,
                     &qm::MainWindow::addPaths);
    QVERIFY(channel.listen(name));
    QSignalSpy received(&channel, &qm::InstanceChannel::pathsReceived);
    const QStringList paths = {temp_.filePath("one.avi"), temp_.filePath("name with blanks.mkv"),
                               temp_.filePath("ünïcode.mov")};
    QVERIFY(qm::InstanceChannel::handOver(name, paths));
    QTRY_COMPARE(received.count(), 1);
    QCOMPARE(received.at(0).at(0).toStringList(), paths);
    QCOMPARE(window.rowCount(), 3);
    QCOMPARE(window.rowText(2, qm::ColumnInput), QString("ünïcode.mov"));
    // A start without files only asks the window to come forward.
    QVERIFY(qm::InstanceChannel::handOver(name, {}));
    QTRY_COMPARE(received.count(), 2);
    QCOMPARE(received.at(1).at(0).toStringList(), QStringList());
  }

  void socketLeftByACrashedStartIsTakenOver() {
    const QString name = temp_.filePath("stale");
    QFile stale(name);  // a dead socket file blocks a plain listen
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.close();
    qm::InstanceChannel channel;
    QVERIFY(channel.listen(name));
    QSignalSpy received(&channel, &qm::InstanceChannel::pathsReceived);
    QVERIFY(qm::InstanceChannel::handOver(name, {"/x.avi"}));
    QTRY_COMPARE(received.count(), 1);
  }

  void oversizedMessageIsDroppedWhole() {
    const QString name = temp_.filePath("flood");
    qm::InstanceChannel channel;
    QVERIFY(channel.listen(name));
    QSignalSpy received(&channel, &qm::InstanceChannel::pathsReceived);
    // More than the channel takes: it is cut off, and a cut-off list ends in half a path.
    QLocalSocket flood;
    flood.connectToServer(name);
    QVERIFY(flood.waitForConnected(2000));
    flood.write(QByteArray(qint64{17} << 20, 'a'));
    QTRY_VERIFY(flood.state() == QLocalSocket::UnconnectedState || flood.bytesToWrite() == 0);
    flood.disconnectFromServer();
    // The channel still serves the next start, and only its files arrive.
    QVERIFY(qm::InstanceChannel::handOver(name, {"/videos/b.avi"}));
    QTRY_VERIFY(!received.isEmpty());
    QTest::qWait(100);
    QCOMPARE(received.count(), 1);
    QCOMPARE(received.at(0).at(0).toStringList(), QStringList{"/videos/b.avi"});
  }
};

QTEST_MAIN(InstanceChannelTest)
#include "instance_channel_test.moc"
