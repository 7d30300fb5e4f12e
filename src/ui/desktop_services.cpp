#include "ui/desktop_services.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QVariantMap>

namespace qm {
namespace {

const char kNotifications[] = "org.freedesktop.Notifications";
const char kUDisks[] = "org.freedesktop.UDisks2";
const char kFilesystem[] = "org.freedesktop.UDisks2.Filesystem";
const char kBlock[] = "org.freedesktop.UDisks2.Block";
const char kDrive[] = "org.freedesktop.UDisks2.Drive";
constexpr int kTimeoutMs = 15000;  // unmounting flushes the stick's caches first

// A mount point as udisks2 gives it: bytes with a closing NUL.
QString MountPointText(const QByteArray& bytes) {
  QByteArray text = bytes;
  while (text.endsWith('\0')) text.chop(1);
  return QDir::cleanPath(QString::fromLocal8Bit(text));
}

// What the disk service knows of the volume mounted at a path.
struct VolumeObjects {
  QString block;  // the block object with the file system; empty when none is
  QString drive;  // its drive object; empty or "/" when it has none
};

// Finds the volume mounted at mountPath in GetManagedObjects' answer,
// a{oa{sa{sv}}}: object path -> interface -> property -> value.
VolumeObjects FindVolume(const QDBusMessage& reply, const QString& mountPath) {
  VolumeObjects found;
  const QString wanted = QDir::cleanPath(mountPath);
  const QDBusArgument objects = reply.arguments().at(0).value<QDBusArgument>();
  objects.beginMap();
  while (!objects.atEnd()) {
    objects.beginMapEntry();
    QDBusObjectPath path;
    objects >> path;
    bool mountedThere = false;
    QString drive;
    objects.beginMap();
    while (!objects.atEnd()) {
      objects.beginMapEntry();
      QString interfaceName;
      objects >> interfaceName;
      QVariantMap properties;
      objects >> properties;
      objects.endMapEntry();
      if (interfaceName == kBlock) {
        drive = properties.value("Drive").value<QDBusObjectPath>().path();
      } else if (interfaceName == kFilesystem) {
        const QVariant points = properties.value("MountPoints");
        QList<QByteArray> list;
        if (points.canConvert<QDBusArgument>()) {
          const QDBusArgument array = points.value<QDBusArgument>();
          array >> list;
        }
        for (const QByteArray& point : list) {
          if (MountPointText(point) == wanted) mountedThere = true;
        }
      }
    }
    objects.endMap();
    objects.endMapEntry();
    if (mountedThere) found = {path.path(), drive};
  }
  objects.endMap();
  return found;
}

// Sends the call and hands its answer to `then` on context's thread, once it comes.
void CallThen(const QDBusMessage& call, int timeoutMs, QObject* context,
              std::function<void(const QDBusMessage& reply)> then) {
  auto* watcher =
      new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(call, timeoutMs), context);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                   [watcher, then = std::move(then)] {
                     watcher->deleteLater();
                     then(watcher->reply());
                   });
}

// Powers the drive off once the volume is unmounted. The volume is unmounted already, so
// taking the stick out is safe even when the drive cannot be powered off (many card
// readers cannot): the answer only says when the drive is at rest.
void PowerOff(const QString& drive, QObject* context, const EjectDone& done) {
  if (drive.isEmpty() || drive == "/") {
    done({});
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(kUDisks, drive, kDrive, "PowerOff");
  call << QVariantMap();
  CallThen(call, kTimeoutMs, context, [done](const QDBusMessage&) { done({}); });
}

void Unmount(const VolumeObjects& volume, QObject* context, const EjectDone& done) {
  QDBusMessage call = QDBusMessage::createMethodCall(kUDisks, volume.block, kFilesystem, "Unmount");
  call << QVariantMap();
  CallThen(call, kTimeoutMs, context, [volume, context, done](const QDBusMessage& reply) {
    if (reply.type() == QDBusMessage::ErrorMessage) {
      done(reply.errorMessage());
      return;
    }
    PowerOff(volume.drive, context, done);
  });
}

}  // namespace

void SendDesktopNotification(const QString& summary, const QString& body) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  // No asking first whether the service is there: that question waits for the bus on the
  // window's thread, and a service the bus starts on demand is not there until called.
  // Without one, the call's error comes back later and is ignored.
  QDBusMessage message = QDBusMessage::createMethodCall(
      kNotifications, "/org/freedesktop/Notifications", kNotifications, "Notify");
  message << QStringLiteral("Quillmarsh PSP Video Converter") << 0u << QStringLiteral("quillmarsh")
          << summary << body << QStringList() << QVariantMap() << -1;
  bus.asyncCall(message);
}

void EjectVolume(const QString& mountPath, QObject* context, EjectDone done) {
  if (!QDBusConnection::systemBus().isConnected()) {
    done(QObject::tr("there is no connection to the system's message bus"));
    return;
  }
  const QDBusMessage call =
      QDBusMessage::createMethodCall(kUDisks, "/org/freedesktop/UDisks2",
                                     "org.freedesktop.DBus.ObjectManager", "GetManagedObjects");
  CallThen(call, kTimeoutMs, context, [mountPath, context, done](const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
      done(QObject::tr("the disk service (udisks2) does not answer"));
      return;
    }
    const VolumeObjects volume = FindVolume(reply, mountPath);
    if (volume.block.isEmpty()) {
      done(QObject::tr("it is not a volume the disk service knows"));
      return;
    }
    Unmount(volume, context, done);
  });
}

}  // namespace qm
