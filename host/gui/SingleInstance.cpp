#include "host/gui/SingleInstance.h"

#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

namespace vostra::gui {
namespace {

const QByteArray kShowRequest = "show\n";

QString RuntimeFolder() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) return runtime;
  return QDir::tempPath();
}

}  // namespace

TSingleInstance::TSingleInstance(const QString& name, QObject* parent) : QObject(parent) {
  base_ = RuntimeFolder() + u'/' + name + u'-' + QString::number(getuid());
}

TSingleInstance::~TSingleInstance() { Release(); }

bool TSingleInstance::TryAcquire() {
  lock_ = std::make_unique<QLockFile>(LockPath());
  // A lock left by a copy that died is taken over (its process no longer runs).
  lock_->setStaleLockTime(0);
  if (lock_->tryLock(0)) return true;
  lock_.reset();
  return false;
}

bool TSingleInstance::SignalRunning() const {
  QLocalSocket socket;
  socket.connectToServer(SocketPath());
  if (!socket.waitForConnected(2000)) return false;
  socket.write(kShowRequest);
  const bool sent = socket.waitForBytesWritten(2000);
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(1000);
  return sent;
}

bool TSingleInstance::Listen() {
  if (server_) return true;
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // We hold the lock, so a socket file left behind belongs to a copy that is gone.
  QLocalServer::removeServer(SocketPath());
  if (!server_->listen(SocketPath())) return false;
  connect(server_, &QLocalServer::newConnection, this, &TSingleInstance::OnConnection);
  return true;
}

void TSingleInstance::OnConnection() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    auto read = [this, socket] {
      // Requests carry no data beyond their name; anything else is ignored.
      while (socket->canReadLine())
        if (socket->readLine() == kShowRequest) emit ShowRequested();
      if (socket->bytesAvailable() > 64) socket->abort();
    };
    connect(socket, &QLocalSocket::readyRead, this, read);
    read();
  }
}

void TSingleInstance::Release() {
  if (server_) {
    server_->close();
    delete server_;
    server_ = nullptr;
  }
  if (lock_) {
    lock_->unlock();
    lock_.reset();
  }
}

}  // namespace vostra::gui
