// One window per user: a second start hands its files to the window already running
// over a local socket instead of opening a window of its own.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

namespace qm {

class InstanceChannel : public QObject {
  Q_OBJECT

 public:
  // The socket of this user's session ($XDG_RUNTIME_DIR, else a name with the user id).
  static QString defaultName();
  // Gives the paths to the window listening on name. False when none listens; the caller
  // then is the first and opens the window.
  static bool handOver(const QString& name, const QStringList& paths);

  explicit InstanceChannel(QObject* parent = nullptr);
  ~InstanceChannel() override;
  // Starts listening; a socket left behind by a crashed start is replaced.
  bool listen(const QString& name);

 signals:
  // The paths another start was given; an empty list still asks to show the window.
  void pathsReceived(const QStringList& paths);

 private:
  QLocalServer* server_ = nullptr;
};

}  // namespace qm
