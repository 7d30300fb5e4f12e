#include "ui/instance_channel.h"

#include <unistd.h>

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <memory>

namespace qm {
namespace {

constexpr int kWaitMs = 2000;
// Paths are separated by NUL, which no path holds; the list is bounded so that a stray
// client cannot grow the window's memory without end.
constexpr qint64 kLargestMessage = qint64{16} << 20;

}  // namespace

QString InstanceChannel::defaultName() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir(runtime).exists()) {
    return QDir(runtime).filePath(QStringLiteral("quillmarsh.socket"));
  }
  return QStringLiteral("quillmarsh-%1").arg(getuid());
}

bool InstanceChannel::handOver(const QString& name, const QStringList& paths) {
  QLocalSocket socket;
  socket.connectToServer(name);
  if (!socket.waitForConnected(kWaitMs)) return false;
  QByteArray message;
  for (const QString& path : paths) message += path.toUtf8() + '\0';
  socket.write(message);
  const bool written = socket.bytesToWrite() == 0 || socket.waitForBytesWritten(kWaitMs);
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(kWaitMs);
  return written;
}

InstanceChannel::InstanceChannel(QObject* parent) : QObject(parent) {}

InstanceChannel::~InstanceChannel() = default;

bool InstanceChannel::listen(const QString& name) {
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(name)) {
    QLocalServer::removeServer(name);
    if (!server_->listen(name)) return false;
  }
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      socket->setParent(this);
      auto received = std::make_shared<QByteArray>();
      connect(socket, &QLocalSocket::readyRead, socket, [socket, received] {
        *received += socket->readAll();
        if (received->size() > kLargestMessage) socket->abort();
      });
      connect(socket, &QLocalSocket::disconnected, this, [this, socket, received] {
        *received += socket->readAll();
        socket->deleteLater();
        // A message cut off at the bound would end in half a path: none of it is taken.
        if (received->size() > kLargestMessage) return;
        QStringList paths;
        for (const QByteArray& part : received->split('\0')) {
          if (!part.isEmpty()) paths << QString::fromUtf8(part);
        }
        emit pathsReceived(paths);
      });
    }
  });
  return true;
}

}  // namespace qm
