// What the window asks of the session over D-Bus: a notification at the end of a run and
// the ejection of a stick through udisks2.
#pragma once

#include <QString>

namespace qm {

// Shows a desktop notification (org.freedesktop.Notifications). Without a session bus or
// a notification service nothing happens; the call never waits for an answer.
void SendDesktopNotification(const QString& summary, const QString& body);

// Unmounts the file system mounted at mountPath and powers off its drive through
// org.freedesktop.UDisks2. Returns an empty text on success, else why it was not possible.
QString EjectVolume(const QString& mountPath);

}  // namespace qm
