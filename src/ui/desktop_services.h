// What the window asks of the session over D-Bus: a notification at the end of a run and
// the ejection of a stick through udisks2.
#pragma once

#include <QString>
#include <functional>

class QObject;

namespace qm {

// Shows a desktop notification (org.freedesktop.Notifications). Without a session bus or
// a notification service nothing happens; the call never waits for an answer.
void SendDesktopNotification(const QString& summary, const QString& body);

// Called with an empty text when the stick was ejected, else with why it was not possible.
using EjectDone = std::function<void(const QString& problem)>;

// Unmounts the file system mounted at mountPath and powers off its drive through
// org.freedesktop.UDisks2. Returns at once: every call on the bus is answered later, so a
// slow disk service (unmounting flushes the stick first) never holds up the caller's
// thread. `done` is called once, on context's thread, and not at all when context is gone
// before the answer.
void EjectVolume(const QString& mountPath, QObject* context, EjectDone done);

}  // namespace qm
