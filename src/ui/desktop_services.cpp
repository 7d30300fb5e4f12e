#include "ui/desktop_services.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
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

// The block object whose file system is mounted at mountPath, or an empty path.
QString BlockObjectFor(const QString& mountPath, QString& problem) {
  QDBusInterface manager(kUDisks, "/org/freedesktop/UDisks2", "org.freedesktop.DBus.ObjectManager",
                         QDBusConnection::systemBus());
  QDBusMessage reply = manager.call("GetManagedObjects");
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    problem = QObject::tr("the disk service (udisks2) does not answer");
    return {};
  }
  const QString wanted = QDir::cleanPath(mountPath);
  // a{oa{sa{sv}}}: object path -> interface -> property -> value
  const QDBusArgument objects = reply.arguments().at(0).value<QDBusArgument>();
  objects.beginMap();
  QString found;
  while (!objects.atEnd()) {
    objects.beginMapEntry();
    QDBusObjectPath path;
    objects >> path;
    objects.beginMap();
    while (!objects.atEnd()) {
      objects.beginMapEntry();
      QString interfaceName;
      objects >> interfaceName;
      QVariantMap properties;
      objects >> properties;
      objects.endMapEntry();
      if (interfaceName != kFilesystem) continue;
      const QVariant points = properties.value("MountPoints");
      QList<QByteArray> list;
      if (points.canConvert<QDBusArgument>()) {
        const QDBusArgument array = points.value<QDBusArgument>();
        array >> list;
      }
      for (const QByteArray& point : list) {
        if (MountPointText(point) == wanted) found = path.path();
      }
    }
    objects.endMap();
    objects.endMapEntry();
  }
  objects.endMap();
  if (found.isEmpty()) problem = QObject::tr("it is not a volume the disk service knows");
  return found;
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

QString EjectVolume(const QString& mountPath) {
  if (!QDBusConnection::systemBus().isConnected()) {
    return QObject::tr("there is no connection to the system's message bus");
  }
  QString problem;
  const QString block = BlockObjectFor(mountPath, problem);
  if (block.isEmpty()) return problem;
  QDBusInterface filesystem(kUDisks, block, kFilesystem, QDBusConnection::systemBus());
  filesystem.setTimeout(kTimeoutMs);
  QDBusMessage unmount = filesystem.call("Unmount", QVariantMap());
  if (unmount.type() == QDBusMessage::ErrorMessage) return unmount.errorMessage();
  QDBusInterface blockProperties(kUDisks, block, kBlock, QDBusConnection::systemBus());
  const QDBusObjectPath drive = blockProperties.property("Drive").value<QDBusObjectPath>();
  if (drive.path().isEmpty() || drive.path() == "/") return {};  // unmounted; nothing to power off
  QDBusInterface driveInterface(kUDisks, drive.path(), kDrive, QDBusConnection::systemBus());
  driveInterface.setTimeout(kTimeoutMs);
  QDBusMessage powerOff = driveInterface.call("PowerOff", QVariantMap());
  // The volume is unmounted already, so taking the stick out is safe even when the drive
  // cannot be powered off (many card readers cannot).
  (void)powerOff;
  return {};
}

}  // namespace qm
