// Eject through the disk service, against a stand-in for udisks2 on a private message bus:
// the window asks without waiting, keeps handling its events while the service takes its
// time to unmount, and says how it went.
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/status_line.h"

namespace {

using InterfaceMap = QMap<QString, QVariantMap>;
using ObjectMap = QMap<QDBusObjectPath, InterfaceMap>;

// The block device's Drive property points at this drive. Unmount is expected on the block and
// PowerOff on the drive.
const char kBlockPath[] = "/org/freedesktop/UDisks2/block_devices/sdz1";
const char kDrivePath[] = "/org/freedesktop/UDisks2/drives/Stick";

// Plays udisks2 with one stick mounted at mountPoint: it answers GetManagedObjects at once,
// Unmount after `unmountDelayMs` (with `unmountError` when set) and PowerOff at once.
class FakeUDisks : public QDBusVirtualObject {
 public:
  // When this differs from the path the window offers, no block matches and the window reports the
  // volume as unknown.
  QString mountPoint;
  int unmountDelayMs = 0;
  QString unmountError;
  // Each call as "Member path", checked in order by the tests.
  QStringList calls;  // "Member path", in order

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    // Every call is recorded before it is answered, including ones the window should never make.
    calls << message.member() + ' ' + message.path();
    // A copy of the connection, so the timer below can still send the reply after this method has
    // returned.
    QDBusConnection bus = connection;
    if (message.member() == "GetManagedObjects") {
      InterfaceMap block;
      block["org.freedesktop.UDisks2.Block"] = {
          {"Drive", QVariant::fromValue(QDBusObjectPath(kDrivePath))}};
      block["org.freedesktop.UDisks2.Filesystem"] = {
          {"MountPoints", QVariant::fromValue(QByteArrayList{mountPoint.toLocal8Bit() + '\0'})}};
      ObjectMap objects;
      objects[QDBusObjectPath(kBlockPath)] = block;
      objects[QDBusObjectPath(kDrivePath)] = {{"org.freedesktop.UDisks2.Drive", {}}};
      bus.send(message.createReply(QVariant::fromValue(objects)));
    } else if (message.member() == "Unmount") {
      // A delayed reply stops Qt D-Bus from answering for us, so the reply can go out from the
      // timer, even with a 0 ms delay.
      message.setDelayedReply(true);
      const QDBusMessage reply =
          unmountError.isEmpty()
              ? message.createReply()
              : message.createErrorReply("org.freedesktop.UDisks2.Error.DeviceBusy", unmountError);
      QTimer::singleShot(unmountDelayMs, [bus, reply]() mutable { bus.send(reply); });
    } else {
      // Every other member, PowerOff among them, gets an empty success reply at once.
      bus.send(message.createReply());
    }
    return true;
  }
};

}  // namespace

class EjectTest : public QObject {
  Q_OBJECT

  QTemporaryDir temp_;
  // A private bus daemon whose address the window takes as its system bus.
  QProcess busDaemon_;
  FakeUDisks udisks_;
  QStringList messages_;
  std::unique_ptr<qm::MainWindow> window_;

 private slots:
  void initTestCase() {
    // The settings file lives in the temporary folder for the run.
    qputenv("QUILLMARSH_SETTINGS", temp_.filePath("settings.ini").toLocal8Bit());
    // Messages go into messages_ instead of appearing as boxes, so tests can compare them.
    qm::SetMessageHook([this](QWidget*, const QString& text) { messages_ << text; });
    // --print-address writes the bus address as the daemon's first output line, read below.
    busDaemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
    if (!busDaemon_.waitForStarted(10000)) QSKIP("no dbus-daemon to run a private bus");
    QVERIFY(busDaemon_.waitForReadyRead(10000));
    const QByteArray address = busDaemon_.readLine().trimmed();
    // Read when the window first asks for the system bus.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);
    // Registering these types lets the byte-array lists and nested maps be sent on the bus.
    qDBusRegisterMetaType<QByteArrayList>();
    qDBusRegisterMetaType<InterfaceMap>();
    qDBusRegisterMetaType<ObjectMap>();
    // A separate named connection for the service, so it does not share the window's own
    // connection.
    QDBusConnection service = QDBusConnection::connectToBus(QString(address), "fake-udisks");
    QVERIFY(service.isConnected());
    // SubPath routes every object under this path, including the block and drive paths, to the
    // virtual object.
    QVERIFY(service.registerVirtualObject("/org/freedesktop/UDisks2", &udisks_,
                                          QDBusConnection::SubPath));
    QVERIFY(service.registerService("org.freedesktop.UDisks2"));
  }
  void cleanupTestCase() {
    // Drops the service's connection before the daemon goes.
    QDBusConnection::disconnectFromBus("fake-udisks");
    busDaemon_.kill();
    busDaemon_.waitForFinished();
  }
  void init() {
    messages_.clear();
    udisks_.calls.clear();
    udisks_.mountPoint = "/media/user/PSP";
    udisks_.unmountDelayMs = 0;
    udisks_.unmountError.clear();
    // Each test gets a fresh window, with the fake service reset to its defaults above.
    window_ = std::make_unique<qm::MainWindow>(qm::ConversionSettings{}, qm::DesktopHooks{});
    window_->show();
  }
  void cleanup() { window_.reset(); }

  void slowUnmountDoesNotHoldUpTheWindow() {
    // The 400 ms delay leaves time to see the window still handling events.
    udisks_.unmountDelayMs = 400;
    // The trailing slash is not in the fake's mount point. The status line repeats the path as
    // offered.
    window_->offerEject("/media/user/PSP/");
    QVERIFY(window_->ejectButton()->isVisibleTo(window_.get()));
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
    // Every 5 ms timeout that fires shows the event loop turning while the unmount waits.
    ticker.start(5);
    window_->ejectButton()->click();
    QVERIFY(!window_->ejectButton()->isEnabled());  // asked once, answered later
    // Two calls means GetManagedObjects has been answered and Unmount is pending.
    QTRY_VERIFY_WITH_TIMEOUT(udisks_.calls.size() >= 2, 10000);
    // The unmount is under way; the window handles its events meanwhile.
    QTRY_VERIFY(ticks >= 10);
    // Nothing is reported until the delayed Unmount reply arrives.
    QVERIFY(window_->statusLine()->text().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(window_->statusLine()->text(),
                              QString("The stick at /media/user/PSP/ can be taken out now."),
                              10000);
    QCOMPARE(udisks_.calls,
             QStringList({"GetManagedObjects /org/freedesktop/UDisks2",
                          QString("Unmount ") + kBlockPath, QString("PowerOff ") + kDrivePath}));
    // After success the button is hidden and no message was shown.
    QVERIFY(!window_->ejectButton()->isVisibleTo(window_.get()));
    QCOMPARE(messages_, QStringList{});
  }

  void refusalsAreShownAndTheButtonStays() {
    struct Case {
      QString mountPoint;
      QString unmountError;
      QString message;
    };
    // The first case: the service refuses the unmount. The second: the mount point matches no
    // block, so the window never asks to unmount.
    for (const Case& c :
         {Case{"/media/user/PSP", "target is busy",
               "/media/user/PSP cannot be ejected: target is busy"},
          Case{"/media/user/OTHER", "",
               "/media/user/PSP cannot be ejected: it is not a volume the disk service knows"}}) {
      messages_.clear();
      udisks_.mountPoint = c.mountPoint;
      udisks_.unmountError = c.unmountError;
      window_->offerEject("/media/user/PSP");
      window_->ejectButton()->click();
      // QTRY, because the refusal arrives through the event loop.
      QTRY_COMPARE_WITH_TIMEOUT(messages_, QStringList{c.message}, 10000);
      QVERIFY(window_->ejectButton()->isVisibleTo(window_.get()));
      QVERIFY(window_->ejectButton()->isEnabled());
      // calls is not cleared between cases, so this also covers the first case.
      QVERIFY(!udisks_.calls.join(' ').contains("PowerOff"));
    }
  }
};

QTEST_MAIN(EjectTest)
#include "eject_test.moc"
