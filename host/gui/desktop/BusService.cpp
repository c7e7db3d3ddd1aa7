/*
 * Exports the program's commands on the session D-Bus as scriptable slots. Translate and KeepWord
 * check their arguments, refusing bad ones with an InvalidArgs error. They keep the call and
 * connection in a Job, delay the reply and start a query through the main window. When the query
 * finishes, Finish sends the reply that Reply builds, records the query in the history and drops
 * the Job. jobs_ owns every running Job and its query. ShowPopup, TranslateSelection and
 * StartScreenTranslation pass on to the callbacks given in Actions, doing nothing when a callback
 * is empty.
 */
#include "host/gui/desktop/BusService.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "common/AppPaths.h"
#include "common/TextCodec.h"
#include "host/core/AnswerJson.h"
#include "host/records/QueryHistory.h"
#include "host/core/SysCfg.h"
#include "host/records/WordBook.h"
#include "host/gui/history/HistoryRecorder.h"
#include "host/gui/base/QtText.h"
#include "host/gui/views/QueryService.h"
#include "host/gui/instance/SingleInstance.h"
#include "host/gui/mainwindow/MainWindow.h"
#include "host/gui/wordbook/WordBookStar.h"

namespace vostra::gui {

using host::QueryKind;

namespace {

// A word to keep is one line of at most this many characters.
constexpr qsizetype kMaxWord = 200;

// The error name of replies for a word that could not be kept.
const QString kFailed = QStringLiteral("org.freedesktop.DBus.Error.Failed");

// "zh", "en", "ja", "ko"; 0 for anything else.
int32_t LanguageOf(const QString& code) {
  // Returns the first id in host::LangIds whose code matches exactly.
  for (const int32_t id : host::LangIds)
    if (code == Q(host::LanguageCode(id))) return id;
  return 0;
}

std::string ReplyJson(const nlohmann::json& value) {
  // Compact output, with invalid UTF-8 replaced instead of throwing.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

TBusService::TBusService(TMainWindow& main, Actions actions, QObject* parent)
    : QObject(parent), main_(main), actions_(std::move(actions)) {}

TBusService::~TBusService() {
  // The queries still running are cancelled; their callers get no answer from a program that
  // is ending.
  jobs_.clear();
  // connection_ is set only by a successful Register, so a service that never registered
  // unregisters nothing.
  if (connection_.isConnected()) {
    connection_.unregisterObject(QString::fromLatin1(kBusPath));
    connection_.unregisterService(QString::fromLatin1(kBusName));
  }
}

bool TBusService::Register(QDBusConnection connection, QString* error) {
  const auto fail = [&](const QString& reason) {
    if (error) *error = reason;
    return false;
  };
  if (!connection.isConnected()) return fail(connection.lastError().message());
  if (!connection.registerObject(QString::fromLatin1(kBusPath), this,
                                 QDBusConnection::ExportScriptableSlots))
    return fail(QStringLiteral("the object path is taken"));
  // The path is released again so a failed registration leaves nothing behind.
  if (!connection.registerService(QString::fromLatin1(kBusName))) {
    connection.unregisterObject(QString::fromLatin1(kBusPath));
    return fail(QStringLiteral("the name %1 is taken").arg(QString::fromLatin1(kBusName)));
  }
  connection_ = connection;
  return true;
}

// ---- Arguments ---------------------------------------------------------------------------------

bool TBusService::Refuse(const QString& reason) {
  // Answers the D-Bus call being handled, so this is only called from within an exported slot.
  // Returning false lets callers write `return Refuse(...)`.
  sendErrorReply(QDBusError::InvalidArgs, reason);
  return false;
}

bool TBusService::ReadText(const QString& text, std::u16string& out) {
  // Whitespace-only text is refused. The size limit counts UTF-8 bytes of the untrimmed text.
  if (text.trimmed().isEmpty()) return Refuse(QStringLiteral("empty text"));
  if (text.contains(QChar(0))) return Refuse(QStringLiteral("NUL in the text"));
  if (text.toUtf8().size() > kMaxPayload) return Refuse(QStringLiteral("text too large"));
  out = U(text);
  return true;
}

bool TBusService::ReadDirection(const QString& source, const QString& target, int32_t& langSrc,
                                int32_t& langTar) {
  // An empty side takes the settings' direction. An unknown code gives 0, which the next check
  // refuses.
  langSrc = source.isEmpty() ? host::SysCfg.LangSrc : LanguageOf(source);
  langTar = target.isEmpty() ? host::SysCfg.LangTar : LanguageOf(target);
  if (!langSrc || !langTar) return Refuse(QStringLiteral("unknown language (zh, en, ja, ko)"));
  // With both sides given, the pair must differ and one side must be zh. Example: "en" to "ja" is
  // refused.
  if (!source.isEmpty() && !target.isEmpty()) {
    if (langSrc == langTar) return Refuse(QStringLiteral("source and target are the same"));
    if (langSrc != kLangChinese && langTar != kLangChinese)
      return Refuse(QStringLiteral("one side of the direction must be zh"));
  } else if (!source.isEmpty() || !target.isEmpty()) {
    // The side not given yields, as in the settings dialog.
    host::ChineseForced(
        langSrc, langTar,
        target.isEmpty() ? host::DirectionSide::Source : host::DirectionSide::Target);
  }
  return true;
}

// ---- Methods -----------------------------------------------------------------------------------

QString TBusService::Translate(const QString& kind, const QString& text, const QString& source,
                               const QString& target) {
  QueryKind queryKind;
  if (!host::KindFromName(kind.toStdString(), queryKind)) {
    Refuse(QStringLiteral("unknown kind (dict, examples, text)"));
    return {};
  }
  // The call and its connection are kept because the answer is sent after this slot has returned.
  Job job{queryKind, {}, 0, 0, false, message(), connection()};
  if (!ReadText(text, job.text) || !ReadDirection(source, target, job.langSrc, job.langTar))
    return {};
  // Overwrites what ReadText stored: the query runs on the trimmed text.
  job.text = U(text.trimmed());
  // The empty return value is then not sent; Finish sends the real reply.
  setDelayedReply(true);
  Start(std::move(job));
  return {};
}

QString TBusService::KeepWord(const QString& word, const QString& source, const QString& target) {
  Job job{QueryKind::Dict, {}, 0, 0, true, message(), connection()};
  if (!ReadText(word, job.text)) return {};
  // Line breaks, or more than kMaxWord characters after trimming, are refused.
  if (word.contains(u'\n') || word.contains(u'\r') || word.trimmed().size() > kMaxWord) {
    Refuse(QStringLiteral("not a word"));
    return {};
  }
  if (!ReadDirection(source, target, job.langSrc, job.langTar)) return {};
  job.text = U(word.trimmed());
  setDelayedReply(true);
  Start(std::move(job));
  return {};
}

void TBusService::ShowPopup(const QString& text, const QString& kind) {
  std::optional<QueryKind> queryKind;
  // An empty or "auto" kind leaves the choice to the popup.
  if (!kind.isEmpty() && kind != QLatin1String("auto")) {
    QueryKind k;
    if (!host::KindFromName(kind.toStdString(), k)) {
      Refuse(QStringLiteral("unknown kind (dict, examples, text, auto)"));
      return;
    }
    queryKind = k;
  }
  std::u16string checked;
  // Used only to check the text; the callback gets the caller's own string.
  if (!ReadText(text, checked)) return;
  if (actions_.showPopup) actions_.showPopup(text, queryKind);
}

void TBusService::TranslateSelection() {
  if (actions_.translateSelection) actions_.translateSelection();
}

void TBusService::StartScreenTranslation() {
  if (actions_.startScreenTranslation) actions_.startScreenTranslation();
}

// ---- Queries -----------------------------------------------------------------------------------

void TBusService::Start(Job job) {
  // A heap Job keeps `raw` valid in the lambda while jobs_ grows.
  auto owned = std::make_unique<Job>(std::move(job));
  Job* raw = owned.get();
  raw->query = main_.Queries().Start(raw->kind, {raw->text, raw->langSrc, raw->langTar, {}});
  // The query is owned by the Job, so the connection ends with it and Finish never sees a Job that
  // is gone.
  connect(raw->query.get(), &TQuery::finished, this, [this, raw] { Finish(raw); });
  jobs_.push_back(std::move(owned));
}

void TBusService::Finish(Job* job) {
  // The reply goes out first, built while the Job and its query still exist.
  job->connection.send(Reply(*job));
  const auto found = std::find_if(jobs_.begin(), jobs_.end(),
                                  [job](const auto& owned) { return owned.get() == job; });
  if (found == jobs_.end()) return;
  // The query is in the middle of its signal: it goes once that has returned.
  (*found)->query.release()->deleteLater();
  jobs_.erase(found);
}

QDBusMessage TBusService::Reply(const Job& job) {
  const host::TPluginQuery& query = job.query->Core();
  const std::vector<host::HistoryAnswer> answers = host::HistoryAnswers(query);
  // Both methods record their query in the history with Bus as the origin, before the reply is
  // built.
  KeepInHistory(nullptr, {0, job.kind, job.text, job.langSrc, job.langTar, 0,
                          host::QueryOrigin::Bus, answers});
  // The word is kept with the first dictionary answers. Listeners are told, and the reply gives
  // the kept entry as JSON. Word book errors become a Failed error reply.
  if (job.keepWord) {
    try {
      const host::WordBookEntry kept =
          host::WordBook(AppPaths::Current().WordBookFile())
              .Keep({job.text, job.langSrc, job.langTar,
                     host::FirstAnswers(query.DictResults(), job.text, job.langTar), 0});
      TWordBookEvents::Instance().Announce();
      nlohmann::json list = nlohmann::json::array();
      for (const auto& a : kept.Answers)
        list.push_back({{"engine", ToUtf8(a.Engine)}, {"text", ToUtf8(a.Text)}});
      return job.call.createReply(
          QString::fromStdString(ReplyJson({{"word", ToUtf8(kept.Word)},
                                            {"from", ToUtf8(host::LanguageCode(kept.LangSrc))},
                                            {"to", ToUtf8(host::LanguageCode(kept.LangTar))},
                                            {"answers", std::move(list)}})));
    } catch (const host::WordBookError& e) {
      return job.call.createErrorReply(kFailed, QString::fromUtf8(e.what()));
    }
  }
  // The Translate reply: the request as resolved, each answer's stored JSON, and the engines that
  // gave none.
  nlohmann::json result = {{"kind", host::KindName(job.kind)},
                           {"text", ToUtf8(job.text)},
                           {"from", ToUtf8(host::LanguageCode(job.langSrc))},
                           {"to", ToUtf8(host::LanguageCode(job.langTar))},
                           {"answers", nlohmann::json::array()},
                           {"unanswered", nlohmann::json::array()}};
  // Parsing with exceptions off, so an answer whose stored JSON does not parse never throws here.
  for (const auto& answer : answers)
    result["answers"].push_back(nlohmann::json::parse(answer.Json, nullptr, false));
  // Engines still running are left out; only those that ended without an answer are listed, with
  // their reason.
  for (const auto& outcome : query.Outcomes())
    if (!outcome.Answered() && !outcome.Running())
      result["unanswered"].push_back(
          {{"engine", ToUtf8(outcome.EngineName)}, {"reason", host::OutcomeReasonText(outcome)}});
  return job.call.createReply(QString::fromStdString(ReplyJson(result)));
}

TBusService* InstallBusService(TMainWindow& main, TBusService::Actions actions) {
  // The main window is the parent, so the service goes with it.
  auto* service = new TBusService(main, std::move(actions), &main);
  QString error;
  // On failure the reason goes to stderr and the program runs without the bus interface.
  if (!service->Register(QDBusConnection::sessionBus(), &error)) {
    std::fprintf(stderr, "VostraDesk: no D-Bus interface: %s\n", qPrintable(error));
    delete service;
    return nullptr;
  }
  return service;
}

}  // namespace vostra::gui
