#include "ui/power_off.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>

namespace qm {

void PowerOffThroughLogind() {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return;
  QDBusInterface login(QStringLiteral("org.freedesktop.login1"),
                       QStringLiteral("/org/freedesktop/login1"),
                       QStringLiteral("org.freedesktop.login1.Manager"), bus);
  if (!login.isValid()) return;
  // CanPowerOff says "yes" when no further authentication is needed; "challenge" would pop
  // up a password prompt in the middle of an unattended run, so only "yes" goes ahead.
  const QDBusReply<QString> can = login.call(QStringLiteral("CanPowerOff"));
  if (!can.isValid() || can.value() != QStringLiteral("yes")) return;
  login.call(QStringLiteral("PowerOff"), false);
}

}  // namespace qm
