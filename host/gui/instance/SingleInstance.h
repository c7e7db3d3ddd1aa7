// One running copy per user: a lock file marks the running copy, and a local socket of the same
// name lets a later copy hand its request to the running one.
//
// What a later copy sends over the socket (one request per connection):
//   "show\n"                              bring the window to the front; no answer (the
//                                         original form, kept as it is)
//   "VOSTRA1 <type> <length>\n<payload>"  a request with a UTF-8 payload of exactly <length>
//                                         bytes (decimal, at most kMaxPayload):
//       query                <kind>\n<text>   kind dict|examples|text|auto, text not blank
//       translate-selection  (empty)
//       ocr                  (empty) or "copy"  (copy the recognised text only)
//   The running copy answers "OK\n" or "ERR <reason>\n" and closes the connection. Anything
//   else (unknown type, bad length, invalid UTF-8, oversize, a connection that ends early or
//   stays silent past the time limit) is refused and the connection closed; nothing is raised.
//
// The socket and the lock live in a folder only the user can enter. A socket or lock of another
// user, or a peer running as another user, is never trusted: a later copy hands it nothing, and
// the running copy serves no other user. The folder checks need no QApplication.
#pragma once
#include <sys/types.h>

#include <QByteArray>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "host/core/Bridge.h"

class QLocalServer;
class QLocalSocket;

namespace vostra::gui {

// A request that a later copy hands to the running one.
struct TInstanceRequest {
  enum class Type { Show, Query, TranslateSelection, Ocr };
  Type type = Type::Show;
  QString text;                         // Query: the text to look up
  std::optional<host::QueryKind> kind;  // Query: empty = decided by the text ("auto")
  bool copyOnly = false;                // Ocr: copy the recognised text, show nothing

  bool operator==(const TInstanceRequest&) const = default;
};

inline constexpr qsizetype kMaxPayload = 64 * 1024;
inline constexpr qsizetype kMaxHeaderLine = 64;

// The bytes of a request on the socket.
QByteArray EncodeRequest(const TInstanceRequest& request);

// Reads one request from the bytes of a connection as they come.
class TRequestReader {
 public:
  enum class State { NeedMore, Done, Refused };
  // Appends bytes; the state after them. Once Done or Refused, further bytes change nothing.
  State Feed(const QByteArray& bytes);
  State CurrentState() const { return state_; }
  const TInstanceRequest& Request() const { return request_; }
  // Why it was refused (for the "ERR" answer and the tests).
  const QString& Reason() const { return reason_; }
  // After a "show" line: the bytes that followed it (the next request's).
  QByteArray TakeRest() { return std::exchange(buffer_, QByteArray()); }

 private:
  State Refuse(const QString& reason);
  State ParsePayload(const QByteArray& payload);

  QByteArray buffer_;
  State state_ = State::NeedMore;
  bool haveHeader_ = false;
  QByteArray type_;
  qsizetype length_ = 0;
  TInstanceRequest request_;
  QString reason_;
};

// ---- The instance folder (plain functions) ------------------------------------------------------

// Why `path` is not a folder private to `user`: missing, a link, not a folder, owned by someone
// else, or open to the group or others. Empty when it is private.
QString PrivateFolderProblem(const QString& path, uid_t user);
// Why the socket or lock file at `path` may not be trusted by `user`: not owned by the user, or
// (for a socket) not a socket. Empty when it may be, or when there is no such file.
QString ForeignFileProblem(const QString& path, uid_t user, bool socket);
// The user of the process at the other end of a connected local socket; -1 when unknown.
long PeerUser(int socketFd);
// The folder for the instance files of the current user: $XDG_RUNTIME_DIR when it is private,
// else "vostra-instance" in the user's cache folder, else "vostra-<uid>" in the temporary
// folder, made with mode 0700 and checked. Empty, with the reason in *problem, when none is
// private (another user made the one in the temporary folder first, say).
QString PrivateInstanceFolder(QString* problem = nullptr);

// The program's own arguments: --query TEXT [--kind dict|examples|text], --translate-selection,
// --ocr [--copy], or an address vostra://query?kind=dict&text=... (kind dict, examples, text or
// auto, or none; the text percent-encoded, "+" for a blank), which is a --query. Every other
// argument is left to Qt and Qt WebEngine.
struct TCommandLine {
  std::optional<TInstanceRequest> request;  // empty: just start (or show the running copy)
  QStringList rest;                         // the arguments without the program's own
};
// The arguments after the program name; a usage error as text.
std::variant<TCommandLine, QString> ParseCommandLine(const QStringList& arguments);
// The request of a vostra:// address; a reason as text when it is not one the program takes.
std::variant<TInstanceRequest, QString> ParseQueryAddress(const QString& address);
// What the program prints with a usage error.
QString CommandLineUsage();

class TSingleInstance : public QObject {
  Q_OBJECT
 public:
  // `name` is the instance name ("TOOLS_VOSTRA_TRANSLATE"); the files live in the folder of
  // PrivateInstanceFolder.
  explicit TSingleInstance(const QString& name, QObject* parent = nullptr);
  ~TSingleInstance() override;

  // True when this copy is the first: it holds the lock until Release. Also true when there is
  // no private folder (Problem() says why): this copy then runs on its own.
  bool TryAcquire();
  // Why this copy cannot meet the others (no private folder); empty when it can.
  QString Problem() const { return problem_; }
  // Second copy: asks the running copy to show itself. False when nobody listens (the running
  // copy has no main window yet).
  bool SignalRunning() const;
  // Second copy: hands a request to the running copy and waits for its answer. Show is sent as
  // SignalRunning does.
  // Untrusted: the socket, or the process behind it, is not the user's own; nothing was sent.
  enum class Delivery { Accepted, Refused, NoAnswer, Untrusted };
  Delivery Send(const TInstanceRequest& request, QString* reason = nullptr) const;
  // First copy: from now on requests of later copies raise the signals below. False with the
  // reason in *error when it cannot listen.
  bool Listen(QString* error = nullptr);
  void Release();

  // Raises the signal of the request, as if a later copy had sent it (this copy's own arguments).
  void Perform(const TInstanceRequest& request);

  // How long a connection may take to deliver its request (tests shorten it).
  void SetRequestTimeout(int ms) { requestTimeoutMs_ = ms; }

  QString LockPath() const { return base_.isEmpty() ? QString() : base_ + QStringLiteral(".lock"); }
  QString SocketPath() const { return base_; }

 signals:
  void ShowRequested();
  void QueryRequested(const QString& text, std::optional<host::QueryKind> kind);
  void TranslateSelectionRequested();
  void OcrRequested(bool copyOnly);

 private:
  void OnConnection();
  void Serve(QLocalSocket* socket);
  // Connects a later copy to the running one: false, with the delivery that says why, when the
  // socket is missing, silent or not the user's own.
  bool ConnectToRunning(QLocalSocket& socket, Delivery& failure, QString* reason) const;

  QString base_;
  QString problem_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer* server_ = nullptr;
  int requestTimeoutMs_ = 5000;
  int openConnections_ = 0;
};

}  // namespace vostra::gui
