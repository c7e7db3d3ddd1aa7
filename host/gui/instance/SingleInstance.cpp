/*
 * Lets a second copy of the program hand its request to the copy that already runs, over a local
 * socket kept in a folder only the user can reach. PrivateInstanceFolder picks that folder, and
 * TSingleInstance builds its lock and socket paths from it. The first copy calls TryAcquire and
 * then Listen; a later copy whose TryAcquire fails uses Send or SignalRunning instead. A request
 * travels as one header line and a payload: EncodeRequest writes it, TRequestReader reads it back
 * bytes at a time, and the listener answers "OK" or "ERR reason" before emitting the matching
 * signal. ParseCommandLine and ParseQueryAddress build the same requests from arguments.
 */
#include "host/gui/instance/SingleInstance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

namespace vostra::gui {
namespace {

// The legacy request: a bare line with no version and no payload, which expects no answer.
const QByteArray kShowRequest = "show\n";
const QByteArray kVersion = "VOSTRA1";
const QByteArray kAccepted = "OK\n";
// Later copies are the user's own programs; more at once than this is no user's doing.
constexpr int kMaxConnections = 16;

// Must be called right after the failing call, before anything else can change errno.
QString ErrnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Makes the folder with mode 0700 when it is missing (a folder of the user's own with a wider
// mode is narrowed), then checks it.
QString MakePrivateFolder(const QString& path, uid_t user) {
  // EEXIST counts as success here, because the folder that is already there is judged below.
  const QByteArray native = QFile::encodeName(path);
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
    return path + QStringLiteral(": ") + ErrnoText();
  // lstat means a symbolic link is never chmod-ed, and a folder of another user is never touched.
  struct stat st {};
  if (::lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == user &&
      (st.st_mode & 077))
    ::chmod(native.constData(), 0700);
  // The final check runs even after chmod, so a failed chmod still shows up as a problem.
  return PrivateFolderProblem(path, user);
}

// The user's cache folder, when it is the user's own (another user could move a folder out of
// a folder of theirs and put their own in its place).
QString OwnCacheFolder(uid_t user) {
  // A relative XDG_CACHE_HOME is ignored, and HOME/.cache is used as the XDG rules say.
  QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
  if (!QDir::isAbsolutePath(cache)) {
    const QString home = qEnvironmentVariable("HOME");
    if (!QDir::isAbsolutePath(home)) return {};
    cache = home + QStringLiteral("/.cache");
  }
  // stat follows links, so the owner checked is the owner of the folder that is finally reached.
  if (!QDir().mkpath(cache)) return {};
  struct stat st {};
  if (::stat(QFile::encodeName(cache).constData(), &st) != 0 || st.st_uid != user) return {};
  return cache;
}

// Show never reaches here from EncodeRequest; it maps to "show" only so that every enum value has
// a name.
QByteArray TypeName(TInstanceRequest::Type type) {
  switch (type) {
    case TInstanceRequest::Type::Query: return "query";
    case TInstanceRequest::Type::TranslateSelection: return "translate-selection";
    case TInstanceRequest::Type::Ocr: return "ocr";
    case TInstanceRequest::Type::Show: break;
  }
  return "show";
}

// No kind is sent as "auto", so the running copy picks the tab itself.
QString KindName(std::optional<host::QueryKind> kind) {
  if (!kind) return QStringLiteral("auto");
  switch (*kind) {
    case host::QueryKind::Dict: return QStringLiteral("dict");
    case host::QueryKind::Exam: return QStringLiteral("examples");
    case host::QueryKind::Text: return QStringLiteral("text");
  }
  return QStringLiteral("auto");
}

// The kind of "dict", "examples" or "text", and none for "auto"; false for any other name.
bool KindFromName(const QString& name, std::optional<host::QueryKind>& kind) {
  // The kind is cleared first, so "auto" leaves it empty while still returning true.
  kind.reset();
  if (name == QLatin1String("dict"))
    kind = host::QueryKind::Dict;
  else if (name == QLatin1String("examples"))
    kind = host::QueryKind::Exam;
  else if (name == QLatin1String("text"))
    kind = host::QueryKind::Text;
  else
    return name == QLatin1String("auto");
  return true;
}

// Query payloads are the kind name, a newline, then the UTF-8 text, e.g. dict and "hi" give
// "dict\nhi" (7 bytes). An OCR request with copyOnly gives "copy", and every other type gives an
// empty payload.
QByteArray Payload(const TInstanceRequest& request) {
  switch (request.type) {
    case TInstanceRequest::Type::Query:
      return KindName(request.kind).toUtf8() + '\n' + request.text.toUtf8();
    case TInstanceRequest::Type::Ocr: return request.copyOnly ? QByteArray("copy") : QByteArray();
    default: return {};
  }
}

// Text made only of white space counts as blank.
bool Blank(const QString& text) { return text.trimmed().isEmpty(); }

}  // namespace

// ---- The request format ------------------------------------------------------------------------

QByteArray EncodeRequest(const TInstanceRequest& request) {
  // Example: a dict query for "hi" encodes as "VOSTRA1 query 7\ndict\nhi", and a
  // TranslateSelection request as "VOSTRA1 translate-selection 0\n". The size is the payload's
  // byte count, not its character count.
  if (request.type == TInstanceRequest::Type::Show) return kShowRequest;
  const QByteArray payload = Payload(request);
  return kVersion + ' ' + TypeName(request.type) + ' ' + QByteArray::number(payload.size()) + '\n' +
         payload;
}

// The buffer is dropped and the state stays Refused, so later Feed calls return at once.
TRequestReader::State TRequestReader::Refuse(const QString& reason) {
  reason_ = reason;
  buffer_.clear();
  return state_ = State::Refused;
}

TRequestReader::State TRequestReader::Feed(const QByteArray& bytes) {
  // Once Done or Refused, later bytes are not buffered; after a show line, the bytes already read
  // are taken back out with TakeRest.
  if (state_ != State::NeedMore) return state_;
  buffer_ += bytes;
  if (!haveHeader_) {
    // Without a newline yet, the reader only waits while the partial line is still within
    // kMaxHeaderLine.
    const qsizetype end = buffer_.indexOf('\n');
    if (end < 0)
      return buffer_.size() > kMaxHeaderLine ? Refuse(QStringLiteral("header too long"))
                                             : State::NeedMore;
    // A newline found past the limit is refused too, because a single read can bring the whole
    // line at once.
    if (end > kMaxHeaderLine) return Refuse(QStringLiteral("header too long"));
    const QByteArray line = buffer_.left(end);
    buffer_.remove(0, end + 1);
    // The legacy show line ends the request at once; the bytes after it stay in buffer_.
    if (line == "show") {
      request_ = TInstanceRequest{};
      return state_ = State::Done;
    }
    // fields[0] always exists, because QByteArray::split returns at least one element.
    const QList<QByteArray> fields = line.split(' ');
    if (fields[0] != kVersion)
      return Refuse(line.startsWith("VOSTRA") ? QStringLiteral("unsupported version")
                                              : QStringLiteral("not a request"));
    if (fields.size() != 3) return Refuse(QStringLiteral("not a request"));
    type_ = fields[1];
    if (type_ != "query" && type_ != "translate-selection" && type_ != "ocr")
      return Refuse(QStringLiteral("unknown type"));
    const QByteArray& length = fields[2];
    // At most 7 digits keeps the number far below the range of toLongLong. Signs, spaces and an
    // empty field are refused.
    const bool digits =
        !length.isEmpty() && length.size() <= 7 &&
        std::all_of(length.begin(), length.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) return Refuse(QStringLiteral("bad length"));
    length_ = length.toLongLong();
    if (length_ > kMaxPayload) return Refuse(QStringLiteral("payload too large"));
    haveHeader_ = true;
  }
  // The header can come in one read and the payload in later ones; haveHeader_ makes those later
  // calls skip straight to this point.
  if (buffer_.size() < length_) return State::NeedMore;
  // Exactly one request per connection: surplus bytes are refused rather than kept for later.
  if (buffer_.size() > length_) return Refuse(QStringLiteral("bytes after the payload"));
  // std::exchange hands the payload over and leaves buffer_ empty.
  return ParsePayload(std::exchange(buffer_, QByteArray()));
}

TRequestReader::State TRequestReader::ParsePayload(const QByteArray& payload) {
  // Stateless decoding checks the whole payload at once, so a truncated multibyte sequence at the
  // end is an error rather than left pending.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(payload);
  if (decoder.hasError()) return Refuse(QStringLiteral("invalid UTF-8"));
  // A NUL is refused, like on the command line, so no text with an embedded NUL reaches the
  // signals.
  if (text.contains(QChar(0))) return Refuse(QStringLiteral("NUL in the payload"));

  TInstanceRequest request;
  if (type_ == "query") {
    // Only the first newline splits; later newlines stay in the query text.
    const qsizetype newline = text.indexOf(u'\n');
    if (newline < 0) return Refuse(QStringLiteral("query without a kind"));
    if (!KindFromName(text.left(newline), request.kind))
      return Refuse(QStringLiteral("unknown kind"));
    request.type = TInstanceRequest::Type::Query;
    request.text = text.mid(newline + 1);
    // Blank text is refused here too, because a crafted request could skip ParseCommandLine's
    // check.
    if (Blank(request.text)) return Refuse(QStringLiteral("empty text"));
  } else if (type_ == "translate-selection") {
    if (!text.isEmpty()) return Refuse(QStringLiteral("unexpected payload"));
    request.type = TInstanceRequest::Type::TranslateSelection;
  } else {
    // An OCR payload is either empty or exactly "copy"; nothing else is accepted.
    if (!text.isEmpty() && text != QLatin1String("copy"))
      return Refuse(QStringLiteral("unexpected payload"));
    request.type = TInstanceRequest::Type::Ocr;
    request.copyOnly = !text.isEmpty();
  }
  request_ = std::move(request);
  return state_ = State::Done;
}

// ---- The instance folder -----------------------------------------------------------------------

QString PrivateFolderProblem(const QString& path, uid_t user) {
  // lstat does not follow links, so a link to a private folder is still refused.
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
    return path + QStringLiteral(": ") + ErrnoText();
  if (S_ISLNK(st.st_mode)) return path + QStringLiteral(" is a symbolic link");
  if (!S_ISDIR(st.st_mode)) return path + QStringLiteral(" is not a folder");
  if (st.st_uid != user) return QStringLiteral("%1 belongs to user %2").arg(path).arg(st.st_uid);
  // Example: mode 040755 gives "mode 0755", since only the permission bits are printed, as four
  // octal digits padded with zeros.
  if (st.st_mode & 077)
    return QStringLiteral("%1 is open to other users (mode %2)")
        .arg(path)
        .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
  return {};
}

QString ForeignFileProblem(const QString& path, uid_t user, bool socket) {
  struct stat st {};
  // A missing file is no problem: the caller creates it, or finds nothing to connect to.
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return {};
  // The type is checked only for the socket; the lock file just has to belong to the user.
  if (socket && !S_ISSOCK(st.st_mode)) return path + QStringLiteral(" is not a socket");
  if (st.st_uid != user) return QStringLiteral("%1 belongs to user %2").arg(path).arg(st.st_uid);
  return {};
}

long PeerUser(int socketFd) {
  // SO_PEERCRED gives the credentials of the process at the other end of a connected Unix socket.
  ucred credentials{};
  socklen_t length = sizeof credentials;
  // A negative descriptor or a failed query gives -1, and callers compare that with the user's id.
  if (socketFd < 0 || ::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
    return -1;
  return static_cast<long>(credentials.uid);
}

QString PrivateInstanceFolder(QString* problem) {
  // The effective user id is used, the same one that owns the folders and files made by this
  // process.
  const uid_t user = ::geteuid();
  QStringList problems;
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  // The runtime folder is used only as it is and is never created or narrowed; if it does not
  // pass, the search goes on.
  if (!runtime.isEmpty()) {
    const QString why = PrivateFolderProblem(runtime, user);
    if (why.isEmpty()) return runtime;
    problems << why;
  }
  // The cache folder is skipped without a message when it cannot be found or does not belong to
  // the user.
  if (const QString cache = OwnCacheFolder(user); !cache.isEmpty()) {
    const QString folder = cache + QStringLiteral("/vostra-instance");
    const QString why = MakePrivateFolder(folder, user);
    if (why.isEmpty()) return folder;
    problems << why;
  }
  // The temporary folder is shared: a folder of that name that another user made first is
  // theirs, and never used.
  const QString folder = QDir::tempPath() + QStringLiteral("/vostra-") + QString::number(user);
  // The user id in the name lets several users share the temporary folder without clashing.
  const QString why = MakePrivateFolder(folder, user);
  if (why.isEmpty()) return folder;
  problems << why;
  // Reasons are reported only when every place has failed, e.g. "A: reason; B: reason".
  if (problem) *problem = problems.join(QStringLiteral("; "));
  return {};
}

// ---- The command line --------------------------------------------------------------------------

QString CommandLineUsage() {
  // ProgramUsage puts the program's own lines after these.
  return QStringLiteral(
      "usage: VostraDesk [--query TEXT [--kind dict|examples|text]] [--translate-selection]\n"
      "                  [--ocr [--copy]] [vostra://query?kind=KIND&text=TEXT]\n");
}

std::variant<TInstanceRequest, QString> ParseQueryAddress(const QString& address) {
  // Tolerant: a launcher may hand the text over without percent-encoding it.
  const QUrl url(address, QUrl::TolerantMode);
  // The scheme compare ignores case, matching the case-insensitive "vostra:" test in
  // ParseCommandLine.
  if (!url.isValid() || url.scheme().compare(QLatin1String("vostra"), Qt::CaseInsensitive) != 0)
    return QStringLiteral("not a vostra:// address");
  if (url.host() != QLatin1String("query") || !(url.path().isEmpty() || url.path() == u'/') ||
      !url.userInfo().isEmpty() || url.port() != -1 || url.hasFragment())
    return QStringLiteral("the address is not vostra://query?...");
  // A blank written as "+", as forms and many tools write it.
  QString query = url.query(QUrl::FullyEncoded);
  // Done on the still-encoded query, so only literal plus signs become blanks while an encoded %2B
  // stays a plus. Example: "text=good+morning&kind=text" gives the text "good morning" and the
  // kind Text.
  query.replace(u'+', QStringLiteral("%20"));
  const QUrlQuery items(query);
  std::optional<QString> text, kindName;
  // Each key must be text or kind and appear at most once; anything else ends parsing with an
  // error.
  for (const auto& [key, value] : items.queryItems(QUrl::FullyDecoded)) {
    std::optional<QString>* slot = key == QLatin1String("text")   ? &text
                                   : key == QLatin1String("kind") ? &kindName
                                                                  : nullptr;
    if (!slot) return QStringLiteral("unknown item \"%1\" in the address").arg(key);
    if (*slot) return QStringLiteral("\"%1\" given twice in the address").arg(key);
    *slot = value;
  }
  TInstanceRequest request;
  request.type = TInstanceRequest::Type::Query;
  // An address must carry text; the kind is optional and may be "auto".
  if (!text || Blank(*text)) return QStringLiteral("the address has no text");
  if (text->contains(QChar(0))) return QStringLiteral("the address's text is not valid");
  if (kindName && !KindFromName(*kindName, request.kind))
    return QStringLiteral("kind is dict, examples, text or auto");
  request.text = *text;
  // The size is measured as the encoded payload, the same limit TRequestReader applies, so an
  // address accepted here also fits on the wire.
  if (Payload(request).size() > kMaxPayload)
    return QStringLiteral("the address's text is longer than %1 bytes").arg(kMaxPayload);
  return request;
}

std::variant<TCommandLine, QString> ParseCommandLine(const QStringList& arguments) {
  TCommandLine out;
  std::optional<QString> query;
  std::optional<QString> kindName, address;
  bool selection = false, ocr = false, copy = false;
  // "--name VALUE" or "--name=VALUE".
  auto value = [&](qsizetype& i, const QString& name, std::optional<QString>& into) -> bool {
    // Example: "--kind=text" fills kindName from the same argument; "--kind" followed by "text"
    // uses up the next argument by advancing i.
    const QString& a = arguments[i];
    if (a.startsWith(name + u'=')) {
      into = a.mid(name.size() + 1);
      return true;
    }
    if (a != name) return false;
    // The error leaves the lambda by a throw and is caught below, which ends the loop at once.
    if (i + 1 >= arguments.size()) throw QStringLiteral("%1 needs a value").arg(name);
    into = arguments[++i];
    return true;
  };
  try {
    for (qsizetype i = 0; i < arguments.size(); ++i) {
      const QString& a = arguments[i];
      // An option value is taken as it comes, so in "--query --ocr" the text of the query is
      // "--ocr".
      if (value(i, QStringLiteral("--query"), query)) continue;
      if (value(i, QStringLiteral("--kind"), kindName)) continue;
      // Unknown arguments, Qt's own included, are passed on unchanged in rest.
      if (a == QLatin1String("--translate-selection"))
        selection = true;
      else if (a == QLatin1String("--ocr"))
        ocr = true;
      else if (a == QLatin1String("--copy"))
        copy = true;
      else if (a.startsWith(QLatin1String("vostra:"), Qt::CaseInsensitive) && !address)
        address = a;
      else if (a.startsWith(QLatin1String("vostra:"), Qt::CaseInsensitive))
        throw QStringLiteral("one vostra:// address at a time");
      else
        out.rest << a;
    }
  } catch (const QString& error) {
    // The thrown message becomes the parse error.
    return error;
  }

  // At most one request source per command line; none at all leaves the request in its default
  // state.
  if (int(query.has_value()) + int(selection) + int(ocr) + int(address.has_value()) > 1)
    return QStringLiteral(
        "--query, --translate-selection, --ocr and a vostra:// address go one at a time");
  // Flags given out of context are errors, not silently ignored.
  if (kindName && !query) return QStringLiteral("--kind goes with --query");
  if (copy && !ocr) return QStringLiteral("--copy goes with --ocr");
  if (address) {
    auto parsed = ParseQueryAddress(*address);
    if (const QString* error = std::get_if<QString>(&parsed)) return *error;
    out.request = std::get<TInstanceRequest>(parsed);
  } else if (query) {
    TInstanceRequest request;
    request.type = TInstanceRequest::Type::Query;
    // The same checks as the socket side: blank text and NUL are refused before anything is sent.
    if (Blank(*query)) return QStringLiteral("--query needs a text");
    if (query->contains(QChar(0))) return QStringLiteral("--query: invalid text");
    request.text = *query;
    if (kindName) {
      // Unlike the address, "auto" is refused here: KindFromName accepts it but leaves no kind, so
      // leaving out --kind is the only way to get the automatic choice.
      if (!KindFromName(*kindName, request.kind) || !request.kind)
        return QStringLiteral("--kind is dict, examples or text");
    }
    if (Payload(request).size() > kMaxPayload)
      return QStringLiteral("--query: the text is longer than %1 bytes").arg(kMaxPayload);
    out.request = request;
  } else if (selection || ocr) {
    // --copy has been checked to go only with --ocr, so copyOnly stays false for
    // TranslateSelection.
    TInstanceRequest request;
    request.type =
        selection ? TInstanceRequest::Type::TranslateSelection : TInstanceRequest::Type::Ocr;
    request.copyOnly = copy;
    out.request = request;
  }
  return out;
}

// ---- The instance ------------------------------------------------------------------------------

TSingleInstance::TSingleInstance(const QString& name, QObject* parent) : QObject(parent) {
  // When no folder passes, base_ stays empty and problem_ keeps the reasons for Listen and
  // ConnectToRunning to report.
  const QString folder = PrivateInstanceFolder(&problem_);
  // Example: name "vostra" for uid 1000 in /run/user/1000 gives the base
  // /run/user/1000/vostra-1000.
  if (!folder.isEmpty()) base_ = folder + u'/' + name + u'-' + QString::number(::geteuid());
}

TSingleInstance::~TSingleInstance() { Release(); }

bool TSingleInstance::TryAcquire() {
  // True here means this copy goes on alone, without a lock; Listen will then fail and report
  // problem_.
  if (base_.isEmpty()) return true;  // no private folder: this copy runs on its own
  // The folder is the user's: a lock in it that is not can only be a leftover, and goes.
  if (!ForeignFileProblem(LockPath(), ::geteuid(), false).isEmpty()) QFile::remove(LockPath());
  lock_ = std::make_unique<QLockFile>(LockPath());
  // A lock left by a copy that died is taken over (its process no longer runs).
  lock_->setStaleLockTime(0);
  // tryLock(0) does not wait: a live lock held by another copy makes this call fail at once.
  if (lock_->tryLock(0)) return true;
  // On failure no lock is kept, so Release and the destructor leave the other copy's lock alone.
  lock_.reset();
  return false;
}

bool TSingleInstance::ConnectToRunning(QLocalSocket& socket, Delivery& failure,
                                       QString* reason) const {
  // Sets the outcome and the optional reason, and returns false so that each failure below is a
  // single return.
  auto refuse = [&](Delivery delivery, const QString& why) {
    failure = delivery;
    if (reason) *reason = why;
    return false;
  };
  // Without a private folder there is no path to trust, so nothing is sent.
  if (base_.isEmpty()) return refuse(Delivery::Untrusted, problem_);
  const uid_t user = ::geteuid();
  if (QString why = ForeignFileProblem(SocketPath(), user, true); !why.isEmpty())
    return refuse(Delivery::Untrusted, why);
  socket.connectToServer(SocketPath());
  // A connection that is not made within 2 seconds is NoAnswer with an empty reason.
  if (!socket.waitForConnected(2000)) return refuse(Delivery::NoAnswer, {});
  // Whatever the file says, the process that listens must be the user's own.
  const long peer = PeerUser(static_cast<int>(socket.socketDescriptor()));
  // A failed peer lookup gives -1, which does not match the user, so the connection is dropped.
  if (peer != static_cast<long>(user)) {
    socket.abort();
    return refuse(
        Delivery::Untrusted,
        QStringLiteral("the process listening on %1 runs as user %2").arg(SocketPath()).arg(peer));
  }
  return true;
}

bool TSingleInstance::SignalRunning() const {
  // The failure outcome is ignored here; the caller only learns whether the show line went out.
  QLocalSocket socket;
  Delivery failure;
  if (!ConnectToRunning(socket, failure, nullptr)) return false;
  // The legacy show line gets no answer, so success means only that the bytes were written within
  // 2 seconds.
  socket.write(kShowRequest);
  const bool sent = socket.waitForBytesWritten(2000);
  socket.disconnectFromServer();
  // Waits for the close only if it did not finish at once.
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(1000);
  return sent;
}

TSingleInstance::Delivery TSingleInstance::Send(const TInstanceRequest& request,
                                                QString* reason) const {
  QLocalSocket socket;
  // Starts as NoAnswer so it holds a value on every path; ConnectToRunning overwrites it when it
  // fails.
  Delivery failure = Delivery::NoAnswer;
  if (!ConnectToRunning(socket, failure, reason)) return failure;
  // Show uses the same legacy line as SignalRunning, so a running copy that reads only that line
  // still understands it.
  if (request.type == TInstanceRequest::Type::Show) {
    socket.write(kShowRequest);
    const bool sent = socket.waitForBytesWritten(2000);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(1000);
    return sent ? Delivery::Accepted : Delivery::NoAnswer;
  }
  socket.write(EncodeRequest(request));
  // If the request cannot be written within 2 seconds, nothing is read back.
  if (!socket.waitForBytesWritten(2000)) return Delivery::NoAnswer;
  QByteArray answer;
  // Reads until a full line or a little more than a header's worth arrives; each wait is capped at
  // 3 seconds.
  while (!answer.contains('\n') && answer.size() <= kMaxHeaderLine) {
    // A timeout ends the loop with whatever arrived, and that partial answer counts as NoAnswer
    // below.
    if (!socket.bytesAvailable() && !socket.waitForReadyRead(3000)) break;
    answer += socket.read(kMaxHeaderLine + 1);
  }
  socket.disconnectFromServer();
  // Only the exact "OK\n" is success; extra bytes after it make the answer unrecognised.
  if (answer == kAccepted) return Delivery::Accepted;
  // The text after "ERR " is the reason the reader refused, e.g. "ERR unknown kind\n" gives
  // "unknown kind".
  if (answer.startsWith("ERR ")) {
    if (reason) *reason = QString::fromUtf8(answer.mid(4).trimmed());
    return Delivery::Refused;
  }
  return Delivery::NoAnswer;
}

bool TSingleInstance::Listen(QString* error) {
  // Calling it again once listening does nothing.
  if (server_) return true;
  if (base_.isEmpty()) {
    if (error) *error = problem_;
    return false;
  }
  // Parented to this object, so it goes with it; Release deletes it earlier.
  server_ = new QLocalServer(this);
  // UserAccessOption limits the socket file to the user; the peer check in OnConnection still
  // applies.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // We hold the lock, so a socket file left behind belongs to a copy that is gone.
  QLocalServer::removeServer(SocketPath());
  // Listen must come after TryAcquire succeeds, because the socket removed just above is trusted
  // to be a leftover only because the lock is held.
  if (!server_->listen(SocketPath())) {
    if (error) *error = SocketPath() + QStringLiteral(": ") + server_->errorString();
    delete server_;
    server_ = nullptr;
    return false;
  }
  // Connected only after listening succeeds, so a failed attempt leaves no connection behind.
  connect(server_, &QLocalServer::newConnection, this, &TSingleInstance::OnConnection);
  return true;
}

void TSingleInstance::OnConnection() {
  // Drains all pending connections, since one signal may stand for several.
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    // Each socket deletes itself once closed, including after abort, which also runs the
    // connection count decrement in Serve.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // Only the user's own programs hand requests over.
    const bool own =
        PeerUser(static_cast<int>(socket->socketDescriptor())) == static_cast<long>(::geteuid());
    // Refused sockets were never counted, so aborting them leaves openConnections_ unchanged.
    if (!own || openConnections_ >= kMaxConnections) {
      socket->abort();
      continue;
    }
    Serve(socket);
  }
}

void TSingleInstance::Serve(QLocalSocket* socket) {
  // The count goes down when the socket object is destroyed, not when the request ends.
  ++openConnections_;
  connect(socket, &QObject::destroyed, this, [this] { --openConnections_; });
  // Whatever it has sent, a connection ends within the time limit.
  QTimer::singleShot(requestTimeoutMs_, socket, [socket] { socket->abort(); });

  // A request is at most a header line and its payload: the socket holds no more than that.
  socket->setReadBufferSize(kMaxHeaderLine + 1 + kMaxPayload + 1);
  // The reader and the finished flag are shared, so every copy of the lambda sees the same state
  // across readyRead calls.
  auto reader = std::make_shared<TRequestReader>();
  auto finished = std::make_shared<bool>(false);
  auto read = [this, socket, reader, finished] {
    // After an answer has been sent, further bytes are read and thrown away so they cannot pile
    // up.
    if (*finished) {
      socket->readAll();
      return;
    }
    QByteArray bytes = socket->readAll();
    // Loops because one read can hold several show lines, or a show line followed by a full
    // request.
    for (;;) {
      const TRequestReader::State state = reader->Feed(bytes);
      bytes.clear();
      // A partial request waits for the next readyRead.
      if (state == TRequestReader::State::NeedMore) return;
      if (state == TRequestReader::State::Refused) {
        *finished = true;
        socket->write("ERR " + reader->Reason().toUtf8() + '\n');
        socket->flush();
        socket->disconnectFromServer();
        return;
      }
      // From here the reader is Done; Show restarts it with the leftover bytes, and any other type
      // ends the connection.
      const TInstanceRequest request = reader->Request();
      if (request.type == TInstanceRequest::Type::Show) {
        // The original form: no answer, and the copy may send it again on the same connection.
        emit ShowRequested();
        bytes = reader->TakeRest();
        *reader = TRequestReader();
        continue;
      }
      *finished = true;
      // The answer goes out and the connection closes before Perform, so the sender is not kept
      // waiting while its request is carried out.
      socket->write(kAccepted);
      socket->flush();
      socket->disconnectFromServer();
      Perform(request);
      return;
    }
  };
  // Connected before the first read, so bytes that come later are not missed.
  connect(socket, &QLocalSocket::readyRead, this, read);
  // Called once now for any bytes that arrived before the connection was made.
  read();
}

void TSingleInstance::Perform(const TInstanceRequest& request) {
  // Each request type maps to one signal; a query passes its text and its kind, which may be
  // empty.
  switch (request.type) {
    case TInstanceRequest::Type::Show: emit ShowRequested(); break;
    case TInstanceRequest::Type::Query: emit QueryRequested(request.text, request.kind); break;
    case TInstanceRequest::Type::TranslateSelection: emit TranslateSelectionRequested(); break;
    case TInstanceRequest::Type::Ocr: emit OcrRequested(request.copyOnly); break;
  }
}

// Pointers are reset, so calling it again, e.g. from the destructor, does nothing.
void TSingleInstance::Release() {
  // Closing the server stops new connections from other copies before the lock is given up.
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
