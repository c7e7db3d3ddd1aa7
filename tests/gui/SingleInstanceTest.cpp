// The single-instance channel: the request format read byte by byte, every request delivered over
// a real local socket from another thread as a later copy sends it, malformed, oversized,
// truncated and silent connections refused or dropped without a signal, the original "show"
// unchanged, and the program's own command line with its vostra:// addresses.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>
#include <future>
#include <tuple>

#include "host/gui/instance/SingleInstance.h"

using namespace vostra;
using gui::TInstanceRequest;
using gui::TRequestReader;
using gui::TSingleInstance;
using host::QueryKind;
using Type = TInstanceRequest::Type;

Q_DECLARE_METATYPE(TInstanceRequest)

namespace {

TInstanceRequest Query(const QString& text, std::optional<QueryKind> kind) {
  TInstanceRequest r;
  r.type = Type::Query;
  r.text = text;
  r.kind = kind;
  return r;
}

TInstanceRequest Of(Type type, bool copyOnly = false) {
  TInstanceRequest r;
  r.type = type;
  r.copyOnly = copyOnly;
  return r;
}

// A raw connection to the running copy: what it answers, and whether it closed the connection.
struct RawExchange {
  QByteArray answer;
  bool closed = false;
};

RawExchange Exchange(const QString& path, const QByteArray& bytes, int waitMs = 3000) {
  RawExchange out;
  QLocalSocket socket;
  socket.connectToServer(path);
  if (!socket.waitForConnected(2000)) return out;
  // The peer may close while a large write is still going: that is a refusal too.
  for (qsizetype at = 0; at < bytes.size() && socket.state() == QLocalSocket::ConnectedState;) {
    const qint64 n = socket.write(bytes.mid(at, 16 * 1024));
    if (n <= 0) break;
    at += n;
    socket.waitForBytesWritten(200);
    // An answer that comes while writing is read before the peer's close ends the writes.
    out.answer += socket.readAll();
  }
  QElapsedTimer timer;
  timer.start();
  while (socket.state() == QLocalSocket::ConnectedState && timer.elapsed() < waitMs) {
    socket.waitForReadyRead(50);
    out.answer += socket.readAll();
  }
  out.answer += socket.readAll();
  out.closed = socket.state() != QLocalSocket::ConnectedState;
  return out;
}

// Another user's program (uid 12345, in a child process) listening at `path`: it takes one
// connection and reports how many bytes it received.
class ForeignListener {
 public:
  static constexpr uid_t kUser = 12345;
  explicit ForeignListener(const QByteArray& path) {
    int report[2], ready[2];
    if (::pipe(report) != 0 || ::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::setgid(kUser) != 0 || ::setuid(kUser) != 0) ::_exit(3);
      const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
      if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
          ::listen(listener, 4) != 0)
        ::_exit(4);
      [[maybe_unused]] ssize_t w = ::write(ready[1], "r", 1);
      long total = 0;
      pollfd waiting{listener, POLLIN, 0};
      if (::poll(&waiting, 1, 2000) > 0) {
        const int connection = ::accept(listener, nullptr, nullptr);
        pollfd reading{connection, POLLIN, 0};
        char buffer[4096];
        ssize_t n;
        while (::poll(&reading, 1, 1000) > 0 && (n = ::read(connection, buffer, sizeof buffer)) > 0)
          total += n;
      }
      w = ::write(report[1], &total, sizeof total);
      ::_exit(0);
    }
    ::close(report[1]);
    ::close(ready[1]);
    char byte;
    listening_ = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    report_ = report[0];
  }
  bool Listening() const { return listening_; }
  // Waits for the listener to end: the bytes it received, -1 when it failed.
  long Received() {
    long total = -1;
    if (::read(report_, &total, sizeof total) != sizeof total) total = -1;
    ::close(report_);
    ::waitpid(pid_, nullptr, 0);
    return total;
  }

 private:
  pid_t pid_ = -1;
  int report_ = -1;
  bool listening_ = false;
};

// Sets environment variables for a scope, and puts them back.
class ScopedEnvironment {
 public:
  void Set(const char* name, const QByteArray& value) {
    saved_.emplace_back(name, qgetenv(name), qEnvironmentVariableIsSet(name));
    if (value.isNull())
      qunsetenv(name);
    else
      qputenv(name, value);
  }
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (std::get<2>(*it))
        qputenv(std::get<0>(*it), std::get<1>(*it));
      else
        qunsetenv(std::get<0>(*it));
    }
  }

 private:
  std::vector<std::tuple<const char*, QByteArray, bool>> saved_;
};

mode_t ModeOf(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

class SingleInstanceTest : public QObject {
  Q_OBJECT

  QTemporaryDir runtime_;
  std::unique_ptr<TSingleInstance> first_;
  std::unique_ptr<QSignalSpy> shows_, queries_, selections_, ocrs_;

  int Signals() const {
    return int(shows_->size() + queries_->size() + selections_->size() + ocrs_->size());
  }
  // Runs a later copy's blocking call on its own thread while this one serves.
  template <class F>
  auto FromLaterCopy(F call) {
    auto result = std::async(std::launch::async, call);
    while (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return result.get();
  }
  RawExchange Raw(const QByteArray& bytes, int waitMs = 3000) {
    const QString path = first_->SocketPath();
    return FromLaterCopy([&] { return Exchange(path, bytes, waitMs); });
  }

 private slots:
  void initTestCase() {
    QVERIFY(runtime_.isValid());
    qputenv("XDG_RUNTIME_DIR", runtime_.path().toUtf8());
  }

  void init() {
    first_ = std::make_unique<TSingleInstance>(QStringLiteral("VOSTRA_TEST_INSTANCE"));
    QVERIFY(first_->TryAcquire());
    first_->SetRequestTimeout(400);
    QVERIFY(first_->Listen());
    shows_ = std::make_unique<QSignalSpy>(first_.get(), &TSingleInstance::ShowRequested);
    queries_ = std::make_unique<QSignalSpy>(first_.get(), &TSingleInstance::QueryRequested);
    selections_ =
        std::make_unique<QSignalSpy>(first_.get(), &TSingleInstance::TranslateSelectionRequested);
    ocrs_ = std::make_unique<QSignalSpy>(first_.get(), &TSingleInstance::OcrRequested);
  }

  void cleanup() {
    shows_.reset();
    queries_.reset();
    selections_.reset();
    ocrs_.reset();
    first_.reset();
  }

  // ---- The format --------------------------------------------------------------------------

  void everyRequestReadsBackByteByByte_data() {
    QTest::addColumn<TInstanceRequest>("request");
    QTest::newRow("query dict") << Query("hello", QueryKind::Dict);
    QTest::newRow("query examples") << Query("hello", QueryKind::Exam);
    QTest::newRow("query text") << Query("Good morning, world.", QueryKind::Text);
    QTest::newRow("query auto") << Query("翻译", std::nullopt);
    QTest::newRow("lines, tabs and emoji") << Query("line one\n\tline two 😀", std::nullopt);
    QTest::newRow("translate-selection") << Of(Type::TranslateSelection);
    QTest::newRow("ocr") << Of(Type::Ocr);
    QTest::newRow("ocr copy") << Of(Type::Ocr, true);
    QTest::newRow("show") << Of(Type::Show);
  }
  void everyRequestReadsBackByteByByte() {
    QFETCH(TInstanceRequest, request);
    const QByteArray bytes = gui::EncodeRequest(request);
    TRequestReader reader;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
      QCOMPARE(reader.CurrentState(), TRequestReader::State::NeedMore);
      reader.Feed(bytes.mid(i, 1));
    }
    QCOMPARE(reader.CurrentState(), TRequestReader::State::Done);
    QCOMPARE(reader.Request(), request);
  }

  void malformedRequestsAreRefused_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    QTest::newRow("not a request") << QByteArray("hello\n") << "not a request";
    QTest::newRow("another version")
        << QByteArray("VOSTRA2 query 7\ndict\nab") << "unsupported version";
    QTest::newRow("unknown type") << QByteArray("VOSTRA1 paste 0\n") << "unknown type";
    QTest::newRow("show as a type") << QByteArray("VOSTRA1 show 0\n") << "unknown type";
    QTest::newRow("missing length") << QByteArray("VOSTRA1 query\n") << "not a request";
    QTest::newRow("extra field") << QByteArray("VOSTRA1 query 3 x\n") << "not a request";
    QTest::newRow("two spaces") << QByteArray("VOSTRA1  query 3\n") << "not a request";
    QTest::newRow("negative length") << QByteArray("VOSTRA1 query -1\n") << "bad length";
    QTest::newRow("signed length") << QByteArray("VOSTRA1 query +7\n") << "bad length";
    QTest::newRow("hex length") << QByteArray("VOSTRA1 query 0x7\n") << "bad length";
    QTest::newRow("huge length") << QByteArray("VOSTRA1 query 99999999999999999999\n")
                                 << "bad length";
    QTest::newRow("oversize") << QByteArray("VOSTRA1 query 65537\n") << "payload too large";
    QTest::newRow("long header") << QByteArray(200, 'V') << "header too long";
    QTest::newRow("long header line") << QByteArray(100, 'V') + '\n' << "header too long";
    QTest::newRow("invalid UTF-8")
        << QByteArray("VOSTRA1 query 7\ndict\n\xff\xfe") << "invalid UTF-8";
    QTest::newRow("overlong UTF-8")
        << QByteArray("VOSTRA1 query 7\ndict\n\xc0\xaf") << "invalid UTF-8";
    QTest::newRow("UTF-8 surrogate")
        << QByteArray("VOSTRA1 query 8\ndict\n\xed\xa0\x80") << "invalid UTF-8";
    QTest::newRow("cut UTF-8") << QByteArray("VOSTRA1 query 6\ndict\n\xe8") << "invalid UTF-8";
    QTest::newRow("NUL") << QByteArray("VOSTRA1 query 8\ndict\na\0b", 24) << "NUL in the payload";
    QTest::newRow("no kind") << QByteArray("VOSTRA1 query 5\nhello") << "query without a kind";
    QTest::newRow("unknown kind") << QByteArray("VOSTRA1 query 7\nword\nab") << "unknown kind";
    QTest::newRow("blank text") << QByteArray("VOSTRA1 query 8\ndict\n \t\n") << "empty text";
    QTest::newRow("no text") << QByteArray("VOSTRA1 query 5\ndict\n") << "empty text";
    QTest::newRow("selection with payload")
        << QByteArray("VOSTRA1 translate-selection 1\nx") << "unexpected payload";
    QTest::newRow("ocr other payload")
        << QByteArray("VOSTRA1 ocr 5\npaste") << "unexpected payload";
    QTest::newRow("bytes after the payload")
        << QByteArray("VOSTRA1 ocr 0\nshow\n") << "bytes after the payload";
  }
  void malformedRequestsAreRefused() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    TRequestReader reader;
    QCOMPARE(reader.Feed(bytes), TRequestReader::State::Refused);
    QCOMPARE(reader.Reason(), reason);
    // Nothing after a refusal changes it.
    QCOMPARE(reader.Feed("show\n"), TRequestReader::State::Refused);

    // Over the socket: the answer names the reason, the connection ends, nothing is raised.
    const RawExchange exchange = Raw(bytes);
    QCOMPARE(exchange.answer, "ERR " + reason.toUtf8() + '\n');
    QVERIFY(exchange.closed);
    QCOMPARE(Signals(), 0);
  }

  // ---- Over the socket ---------------------------------------------------------------------

  void laterCopiesDeliverEveryRequest() {
    using Delivery = TSingleInstance::Delivery;
    TSingleInstance later(QStringLiteral("VOSTRA_TEST_INSTANCE"));
    QVERIFY(!later.TryAcquire());
    auto send = [&](const TInstanceRequest& r) {
      return FromLaterCopy([&] { return later.Send(r); });
    };

    QCOMPARE(send(Query("Good morning", QueryKind::Text)), Delivery::Accepted);
    QCOMPARE(send(Query("词", std::nullopt)), Delivery::Accepted);
    QCOMPARE(queries_->size(), 2);
    QCOMPARE(queries_->at(0).at(0).toString(), QStringLiteral("Good morning"));
    QCOMPARE(queries_->at(0).at(1).value<std::optional<QueryKind>>(),
             std::optional(QueryKind::Text));
    QCOMPARE(queries_->at(1).at(0).toString(), QStringLiteral("词"));
    QVERIFY(!queries_->at(1).at(1).value<std::optional<QueryKind>>().has_value());

    QCOMPARE(send(Of(Type::TranslateSelection)), Delivery::Accepted);
    QCOMPARE(selections_->size(), 1);
    QCOMPARE(send(Of(Type::Ocr)), Delivery::Accepted);
    QCOMPARE(send(Of(Type::Ocr, true)), Delivery::Accepted);
    QCOMPARE(ocrs_->size(), 2);
    QCOMPARE(ocrs_->at(0).at(0).toBool(), false);
    QCOMPARE(ocrs_->at(1).at(0).toBool(), true);

    // The largest text that fits, and the first that does not (the command line refuses it
    // before it is sent; a copy that sends it anyway is refused).
    const QString largest(gui::kMaxPayload - 5, u'a');  // "text\n" + the text
    QCOMPARE(send(Query(largest, QueryKind::Text)), Delivery::Accepted);
    QCOMPARE(queries_->last().at(0).toString(), largest);
    QString reason;
    QCOMPARE(
        FromLaterCopy([&] { return later.Send(Query(largest + 'a', QueryKind::Text), &reason); }),
        Delivery::Refused);
    QCOMPARE(reason, QStringLiteral("payload too large"));
    QCOMPARE(queries_->size(), 3);

    QCOMPARE(send(Of(Type::Show)), Delivery::Accepted);
    QTRY_COMPARE(shows_->size(), 1);
    QCOMPARE(Signals(), 3 + 1 + 2 + 1);
  }

  void showStaysAsItWas() {
    // No answer; several on one connection each count; the old client's call works.
    const RawExchange exchange = Raw("show\nshow\n", 300);
    QCOMPARE(exchange.answer, QByteArray());
    QCOMPARE(shows_->size(), 2);
    TSingleInstance later(QStringLiteral("VOSTRA_TEST_INSTANCE"));
    QVERIFY(FromLaterCopy([&] { return later.SignalRunning(); }));
    QTRY_COMPARE(shows_->size(), 3);
    QCOMPARE(Signals(), 3);
  }

  void oversizedFloodsAreCutShort() {
    // A megabyte without a line break, and a payload far past its announced length: the running
    // copy answers and closes at the limit, the rest unread. (The flooding copy may see its
    // writes fail before it reads the answer.)
    for (const auto& [bytes, answer] :
         {std::pair{QByteArray(1 << 20, 'x'), QByteArray("ERR header too long\n")},
          std::pair{"VOSTRA1 query 70000\n" + QByteArray(1 << 20, 'a'),
                    QByteArray("ERR payload too large\n")}}) {
      const RawExchange exchange = Raw(bytes);
      QVERIFY(exchange.closed);
      QVERIFY2(exchange.answer.isEmpty() || exchange.answer == answer, exchange.answer.constData());
    }
    QCOMPARE(Signals(), 0);
    QCOMPARE(Raw(gui::EncodeRequest(Of(Type::Ocr))).answer, QByteArray("OK\n"));
  }

  void silentAndTruncatedConnectionsAreDropped() {
    // Nothing at all, half a header, and a payload shorter than announced: each connection is
    // closed by the running copy once its time is up, with nothing raised.
    for (const QByteArray& bytes :
         {QByteArray(), QByteArray("VOSTRA1 qu"), QByteArray("VOSTRA1 query 100\ndict\nhel")}) {
      QElapsedTimer timer;
      timer.start();
      const RawExchange exchange = Raw(bytes, 5000);
      QVERIFY2(exchange.closed, bytes.constData());
      QVERIFY(timer.elapsed() < 5000);
      QCOMPARE(exchange.answer, QByteArray());
    }
    // A copy that gives up half way: the connection just ends.
    QCOMPARE(Raw("VOSTRA1 query 100\ndict\nhel", 0).answer, QByteArray());
    QTest::qWait(50);
    QCOMPARE(Signals(), 0);
    // The running copy still serves.
    QCOMPARE(Raw(gui::EncodeRequest(Of(Type::TranslateSelection))).answer, QByteArray("OK\n"));
    QCOMPARE(selections_->size(), 1);
  }

  // What the desktop starts for a vostra:// address reaches the running copy as its query.
  void addressIsHandedToTheRunningCopy() {
    TSingleInstance later(QStringLiteral("VOSTRA_TEST_INSTANCE"));
    QVERIFY(!later.TryAcquire());
    const auto parsed = gui::ParseCommandLine({"vostra://query?kind=text&text=Good%20night"});
    QVERIFY(std::holds_alternative<gui::TCommandLine>(parsed));
    const TInstanceRequest request = *std::get<gui::TCommandLine>(parsed).request;
    QCOMPARE(FromLaterCopy([&] { return later.Send(request); }),
             TSingleInstance::Delivery::Accepted);
    QCOMPARE(queries_->size(), 1);
    QCOMPARE(queries_->at(0).at(0).toString(), QStringLiteral("Good night"));
    QCOMPARE(queries_->at(0).at(1).value<std::optional<QueryKind>>(),
             std::optional(QueryKind::Text));
  }

  void withoutARunningCopyNothingIsDelivered() {
    first_.reset();
    TSingleInstance alone(QStringLiteral("VOSTRA_TEST_INSTANCE"));
    QCOMPARE(alone.Send(Query("hello", QueryKind::Dict)), TSingleInstance::Delivery::NoAnswer);
    QVERIFY(alone.TryAcquire());
  }

  // ---- Whose socket ------------------------------------------------------------------------

  void folderAndFileOwnershipChecks() {
    QTemporaryDir dir;
    const uid_t me = ::geteuid(), other = me + 1;  // a fake owner where no second user exists
    const QString own = dir.filePath("own"), open = dir.filePath("open"),
                  link = dir.filePath("link"), file = dir.filePath("file");
    QVERIFY(QDir().mkdir(own));
    ::chmod(QFile::encodeName(own).constData(), 0700);
    QVERIFY(QDir().mkdir(open));
    ::chmod(QFile::encodeName(open).constData(), 0755);
    QVERIFY(QFile::link(own, link));
    QFile(file).open(QIODevice::WriteOnly);
    const std::vector<std::tuple<QString, uid_t, QString>> folders = {
        {own, me, ""},
        {own, other, "belongs to user"},
        {open, me, "open to other users (mode 0755)"},
        {link, me, "symbolic link"},
        {file, me, "not a folder"},
        {dir.filePath("missing"), me, "No such file"},
    };
    for (const auto& [path, user, problem] : folders) {
      const QString found = gui::PrivateFolderProblem(path, user);
      QVERIFY2(problem.isEmpty() ? found.isEmpty() : found.contains(problem),
               qPrintable(path + ": " + found));
    }
    const std::vector<std::tuple<QString, uid_t, bool, QString>> files = {
        {file, me, false, ""},
        {file, other, false, "belongs to user"},
        {file, me, true, "not a socket"},
        {dir.filePath("missing"), other, true, ""},
    };
    for (const auto& [path, user, socket, problem] : files) {
      const QString found = gui::ForeignFileProblem(path, user, socket);
      QVERIFY2(problem.isEmpty() ? found.isEmpty() : found.contains(problem),
               qPrintable(path + ": " + found));
    }
    int pair[2];
    QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    QCOMPARE(gui::PeerUser(pair[0]), long(me));
    ::close(pair[0]);
    ::close(pair[1]);
  }

  void aFolderOthersCanEnterIsPassedOver() {
    // A runtime folder open to others: the cache's folder instead. Without a usable cache, the
    // temporary folder's, narrowed to the user alone.
    QTemporaryDir dir;
    ScopedEnvironment env;
    const QString runtime = dir.filePath("runtime");
    QVERIFY(QDir().mkdir(runtime));
    ::chmod(QFile::encodeName(runtime).constData(), 0777);
    env.Set("XDG_RUNTIME_DIR", runtime.toUtf8());
    env.Set("XDG_CACHE_HOME", dir.filePath("cache").toUtf8());
    QCOMPARE(gui::PrivateInstanceFolder(), dir.filePath("cache/vostra-instance"));
    QCOMPARE(ModeOf(dir.filePath("cache/vostra-instance")), mode_t(0700));
    TSingleInstance instance(QStringLiteral("VOSTRA_TEST_INSTANCE"));
    QVERIFY(instance.SocketPath().startsWith(dir.filePath("cache/vostra-instance/")));

    QFile(dir.filePath("plain")).open(QIODevice::WriteOnly);
    env.Set("XDG_CACHE_HOME", dir.filePath("plain/cache").toUtf8());
    env.Set("HOME", QByteArray());
    env.Set("TMPDIR", dir.path().toUtf8());
    const QString temp = dir.filePath("vostra-" + QString::number(::geteuid()));
    QVERIFY(QDir().mkdir(temp));
    ::chmod(QFile::encodeName(temp).constData(), 0755);
    QCOMPARE(gui::PrivateInstanceFolder(), temp);
    QCOMPARE(ModeOf(temp), mode_t(0700));
  }

  void anotherUsersFolderSocketAndPeerAreNeverTrusted() {
    if (::geteuid() != 0) QSKIP("needs root to act as a second user");
    using Delivery = TSingleInstance::Delivery;
    const TInstanceRequest secret = Query("my bank PIN is 4321", QueryKind::Text);
    QString reason;

    // In the shared temporary folder, another user made the folder first: it is not used, and
    // this copy runs on its own and says why.
    {
      QTemporaryDir dir;
      ::chmod(QFile::encodeName(dir.path()).constData(), 01777);
      ScopedEnvironment env;
      env.Set("XDG_RUNTIME_DIR", QByteArray());
      env.Set("XDG_CACHE_HOME", QByteArray());
      env.Set("HOME", QByteArray());
      env.Set("TMPDIR", dir.path().toUtf8());
      const QString planted = dir.filePath("vostra-0");
      QVERIFY(QDir().mkdir(planted));
      QCOMPARE(::chown(QFile::encodeName(planted).constData(), ForeignListener::kUser,
                       ForeignListener::kUser),
               0);
      ForeignListener listener(QFile::encodeName(planted + "/VOSTRA_PLANTED-0"));
      QVERIFY(listener.Listening());
      QString problem;
      QCOMPARE(gui::PrivateInstanceFolder(&problem), QString());
      QVERIFY2(problem.contains("belongs to user 12345"), qPrintable(problem));
      TSingleInstance copy(QStringLiteral("VOSTRA_PLANTED"));
      QVERIFY(!copy.Problem().isEmpty());
      QCOMPARE(copy.Send(secret, &reason), Delivery::Untrusted);
      QVERIFY(copy.TryAcquire());
      QString error;
      QVERIFY(!copy.Listen(&error));
      QVERIFY(!error.isEmpty());
      QCOMPARE(listener.Received(), 0L);
      QCOMPARE(QDir(planted).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System |
                                       QDir::Hidden),
               QStringList{"VOSTRA_PLANTED-0"});
    }

    // A socket of another user's program in the user's own folder: by its owner, and (the file
    // given to the user) by the credentials of the process behind it.
    for (const bool disguised : {false, true}) {
      QTemporaryDir shared;
      ::chmod(QFile::encodeName(shared.path()).constData(), 0777);
      ForeignListener listener(QFile::encodeName(shared.filePath("socket")));
      QVERIFY(listener.Listening());
      TSingleInstance later(QStringLiteral("VOSTRA_PLANTED"));
      const QByteArray path = QFile::encodeName(later.SocketPath());
      QCOMPARE(::rename(QFile::encodeName(shared.filePath("socket")).constData(), path.constData()),
               0);
      if (disguised) QCOMPARE(::lchown(path.constData(), 0, 0), 0);
      QCOMPARE(later.Send(secret, &reason), Delivery::Untrusted);
      QVERIFY2(reason.contains(disguised ? "runs as user 12345" : "belongs to user 12345"),
               qPrintable(reason));
      QVERIFY(!later.SignalRunning());
      QCOMPARE(listener.Received(), 0L);
      ::unlink(path.constData());
    }

    // A lock file of another user's in the user's folder is a leftover: this copy takes over.
    TSingleInstance copy(QStringLiteral("VOSTRA_PLANTED"));
    QFile lock(copy.LockPath());
    QVERIFY(lock.open(QIODevice::WriteOnly));
    lock.write("1\nVostraDesk\nhost\n");
    lock.close();
    QCOMPARE(::chown(QFile::encodeName(copy.LockPath()).constData(), ForeignListener::kUser, 0), 0);
    QVERIFY(copy.TryAcquire());
    QVERIFY(gui::ForeignFileProblem(copy.LockPath(), 0, false).isEmpty());
  }

  // ---- The command line --------------------------------------------------------------------

  void commandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<TInstanceRequest>("request");  // Show: none
    QTest::addColumn<QStringList>("rest");
    const TInstanceRequest none;
    QTest::newRow("nothing") << QStringList{} << true << none << QStringList{};
    QTest::newRow("Qt's own") << QStringList{"-style", "fusion", "--webEngineArgs", "--x"} << true
                              << none << QStringList{"-style", "fusion", "--webEngineArgs", "--x"};
    QTest::newRow("query") << QStringList{"--query", "hello"} << true
                           << Query("hello", std::nullopt) << QStringList{};
    QTest::newRow("query with kind") << QStringList{"--kind", "examples", "--query", "hi there"}
                                     << true << Query("hi there", QueryKind::Exam) << QStringList{};
    QTest::newRow("query= kind=") << QStringList{"--query=词", "--kind=dict", "-style", "fusion"}
                                  << true << Query("词", QueryKind::Dict)
                                  << QStringList{"-style", "fusion"};
    QTest::newRow("text like an option") << QStringList{"--query", "--kind"} << true
                                         << Query("--kind", std::nullopt) << QStringList{};
    QTest::newRow("translate-selection") << QStringList{"--translate-selection"} << true
                                         << Of(Type::TranslateSelection) << QStringList{};
    QTest::newRow("ocr") << QStringList{"--ocr"} << true << Of(Type::Ocr) << QStringList{};
    QTest::newRow("ocr copy") << QStringList{"--copy", "--ocr"} << true << Of(Type::Ocr, true)
                              << QStringList{};
    QTest::newRow("query without text") << QStringList{"--query"} << false << none << QStringList{};
    QTest::newRow("blank text") << QStringList{"--query", "  "} << false << none << QStringList{};
    QTest::newRow("unknown kind") << QStringList{"--query", "a", "--kind", "word"} << false << none
                                  << QStringList{};
    QTest::newRow("auto is no kind to ask for")
        << QStringList{"--query", "a", "--kind", "auto"} << false << none << QStringList{};
    QTest::newRow("kind alone") << QStringList{"--kind", "dict"} << false << none << QStringList{};
    QTest::newRow("kind without value")
        << QStringList{"--query", "a", "--kind"} << false << none << QStringList{};
    QTest::newRow("two requests") << QStringList{"--query", "a", "--translate-selection"} << false
                                  << none << QStringList{};
    QTest::newRow("copy without ocr") << QStringList{"--copy"} << false << none << QStringList{};
    QTest::newRow("text too long") << QStringList{"--query", QString(gui::kMaxPayload, u'a')}
                                   << false << none << QStringList{};

    // vostra:// addresses, as the desktop hands them over (x-scheme-handler/vostra).
    const auto address = [&](const char* name, const QString& url, bool ok,
                             const TInstanceRequest& request = {}) {
      QTest::newRow(name) << QStringList{"-style", "fusion", url} << ok << request
                          << (ok ? QStringList{"-style", "fusion"} : QStringList{});
    };
    address("address", "vostra://query?kind=dict&text=hello%20world", true,
            Query("hello world", QueryKind::Dict));
    address("address: + and UTF-8", "vostra://query?text=%E8%8B%B9%E6%9E%9C+pie%2B1/2", true,
            Query("苹果 pie+1/2", std::nullopt));
    address("address: auto, slash, scheme in capitals", "VOSTRA://query/?text=x&kind=auto", true,
            Query("x", std::nullopt));
    address("address: not encoded", "vostra://query?text=苹果 派", true,
            Query("苹果 派", std::nullopt));
    address("address: examples", "vostra://query?text=a%26b%3Dc&kind=examples", true,
            Query("a&b=c", QueryKind::Exam));
    const std::vector<std::pair<const char*, QString>> refused = {
        {"address: no text", "vostra://query?kind=dict"},
        {"address: blank text", "vostra://query?text=+%20"},
        {"address: NUL", "vostra://query?text=a%00b"},
        {"address: unknown item", "vostra://query?text=a&run=1"},
        {"address: text twice", "vostra://query?text=a&text=b"},
        {"address: unknown kind", "vostra://query?text=a&kind=word"},
        {"address: other host", "vostra://settings?text=a"},
        {"address: a path", "vostra://query/x?text=a"},
        {"address: no //", "vostra:query?text=a"},
        {"address: user", "vostra://me@query?text=a"},
        {"address: port", "vostra://query:80?text=a"},
        {"address: fragment", "vostra://query?text=a#b"},
        {"address: too long", "vostra://query?text=" + QString(gui::kMaxPayload, u'a')},
    };
    for (const auto& [name, url] : refused) address(name, url, false);
    QTest::newRow("address and query")
        << QStringList{"vostra://query?text=a", "--query", "b"} << false << none << QStringList{};
    QTest::newRow("two addresses") << QStringList{"vostra://query?text=a", "vostra://query?text=b"}
                                   << false << none << QStringList{};
  }
  void commandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, valid);
    QFETCH(TInstanceRequest, request);
    QFETCH(QStringList, rest);
    const auto parsed = gui::ParseCommandLine(arguments);
    QCOMPARE(std::holds_alternative<gui::TCommandLine>(parsed), valid);
    if (!valid) {
      QVERIFY(!std::get<QString>(parsed).isEmpty());
      return;
    }
    const auto& line = std::get<gui::TCommandLine>(parsed);
    QCOMPARE(line.rest, rest);
    if (request.type == Type::Show)
      QVERIFY(!line.request);
    else
      QCOMPARE(line.request, std::optional(request));
  }
};

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "SingleInstanceTest.moc"
