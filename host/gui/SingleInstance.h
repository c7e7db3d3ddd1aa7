// One running copy per user: a lock file marks the running copy, and a local socket of the same
// name lets a second copy ask it to show its window.
#pragma once
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

namespace vostra::gui {

class TSingleInstance : public QObject {
  Q_OBJECT
 public:
  // `name` is the instance name ("TOOLS_VOSTRA_TRANSLATE"); the files live in the user's runtime
  // folder ($XDG_RUNTIME_DIR) or, without one, in the temporary folder with the user id appended.
  explicit TSingleInstance(const QString& name, QObject* parent = nullptr);
  ~TSingleInstance() override;

  // True when this copy is the first: it holds the lock until Release.
  bool TryAcquire();
  // Second copy: asks the running copy to show itself. False when nobody listens (the running
  // copy has no main window yet).
  bool SignalRunning() const;
  // First copy: from now on requests of later copies raise ShowRequested.
  bool Listen();
  void Release();

  QString LockPath() const { return base_ + QStringLiteral(".lock"); }
  QString SocketPath() const { return base_; }

 signals:
  void ShowRequested();

 private:
  void OnConnection();

  QString base_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer* server_ = nullptr;
};

}  // namespace vostra::gui
