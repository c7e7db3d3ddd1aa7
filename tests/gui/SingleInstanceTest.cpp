// The single-instance channel: the request format read byte by byte, every request delivered over
// a real local socket from another thread as a later copy sends it, malformed, oversized,
// truncated and silent connections refused or dropped without a signal, the original "show"
// unchanged, and the program's own command line with its vostra:// addresses.
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <future>

#include "host/gui/SingleInstance.h"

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
    QTest::newRow("another version") << QByteArray("VOSTRA2 query 7\ndict\nab") << "unsupported version";
    QTest::newRow("unknown type") << QByteArray("VOSTRA1 paste 0\n") << "unknown type";
    QTest::newRow("show as a type") << QByteArray("VOSTRA1 show 0\n") << "unknown type";
    QTest::newRow("missing length") << QByteArray("VOSTRA1 query\n") << "not a request";
    QTest::newRow("extra field") << QByteArray("VOSTRA1 query 3 x\n") << "not a request";
    QTest::newRow("two spaces") << QByteArray("VOSTRA1  query 3\n") << "not a request";
    QTest::newRow("negative length") << QByteArray("VOSTRA1 query -1\n") << "bad length";
    QTest::newRow("signed length") << QByteArray("VOSTRA1 query +7\n") << "bad length";
    QTest::newRow("hex length") << QByteArray("VOSTRA1 query 0x7\n") << "bad length";
    QTest::newRow("huge length") << QByteArray("VOSTRA1 query 99999999999999999999\n") << "bad length";
    QTest::newRow("oversize") << QByteArray("VOSTRA1 query 65537\n") << "payload too large";
    QTest::newRow("long header") << QByteArray(200, 'V') << "header too long";
    QTest::newRow("long header line") << QByteArray(100, 'V') + '\n' << "header too long";
    QTest::newRow("invalid UTF-8") << QByteArray("VOSTRA1 query 7\ndict\n\xff\xfe") << "invalid UTF-8";
    QTest::newRow("overlong UTF-8") << QByteArray("VOSTRA1 query 7\ndict\n\xc0\xaf") << "invalid UTF-8";
    QTest::newRow("UTF-8 surrogate") << QByteArray("VOSTRA1 query 8\ndict\n\xed\xa0\x80") << "invalid UTF-8";
    QTest::newRow("cut UTF-8") << QByteArray("VOSTRA1 query 6\ndict\n\xe8") << "invalid UTF-8";
    QTest::newRow("NUL") << QByteArray("VOSTRA1 query 8\ndict\na\0b", 24) << "NUL in the payload";
    QTest::newRow("no kind") << QByteArray("VOSTRA1 query 5\nhello") << "query without a kind";
    QTest::newRow("unknown kind") << QByteArray("VOSTRA1 query 7\nword\nab") << "unknown kind";
    QTest::newRow("blank text") << QByteArray("VOSTRA1 query 8\ndict\n \t\n") << "empty text";
    QTest::newRow("no text") << QByteArray("VOSTRA1 query 5\ndict\n") << "empty text";
    QTest::newRow("selection with payload") << QByteArray("VOSTRA1 translate-selection 1\nx")
                                            << "unexpected payload";
    QTest::newRow("ocr other payload") << QByteArray("VOSTRA1 ocr 5\npaste") << "unexpected payload";
    QTest::newRow("bytes after the payload") << QByteArray("VOSTRA1 ocr 0\nshow\n")
                                             << "bytes after the payload";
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
    auto send = [&](const TInstanceRequest& r) { return FromLaterCopy([&] { return later.Send(r); }); };

    QCOMPARE(send(Query("Good morning", QueryKind::Text)), Delivery::Accepted);
    QCOMPARE(send(Query("词", std::nullopt)), Delivery::Accepted);
    QCOMPARE(queries_->size(), 2);
    QCOMPARE(queries_->at(0).at(0).toString(), QStringLiteral("Good morning"));
    QCOMPARE(queries_->at(0).at(1).value<std::optional<QueryKind>>(), std::optional(QueryKind::Text));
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
    QCOMPARE(FromLaterCopy([&] { return later.Send(Query(largest + 'a', QueryKind::Text), &reason); }),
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
    QCOMPARE(queries_->at(0).at(1).value<std::optional<QueryKind>>(), std::optional(QueryKind::Text));
  }

  void withoutARunningCopyNothingIsDelivered() {
    first_.reset();
    TSingleInstance alone(QStringLiteral("VOSTRA_TEST_INSTANCE"));
    QCOMPARE(alone.Send(Query("hello", QueryKind::Dict)), TSingleInstance::Delivery::NoAnswer);
    QVERIFY(alone.TryAcquire());
  }

  // ---- The command line --------------------------------------------------------------------

  void commandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<TInstanceRequest>("request");  // Show: none
    QTest::addColumn<QStringList>("rest");
    const TInstanceRequest none;
    QTest::newRow("nothing") << QStringList{} << true << none << QStringList{};
    QTest::newRow("Qt's own") << QStringList{"-style", "fusion", "--webEngineArgs", "--x"}
                              << true << none << QStringList{"-style", "fusion", "--webEngineArgs", "--x"};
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
    QTest::newRow("kind without value") << QStringList{"--query", "a", "--kind"} << false << none
                                        << QStringList{};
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
    QTest::newRow("two addresses")
        << QStringList{"vostra://query?text=a", "vostra://query?text=b"} << false << none
        << QStringList{};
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
    if (request.type == Type::Show) QVERIFY(!line.request);
    else QCOMPARE(line.request, std::optional(request));
  }
};

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "SingleInstanceTest.moc"
