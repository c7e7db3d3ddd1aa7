// DICT服务器: a dictionary server (RFC 2229) at the address of services.ini, e.g.
// dict://127.0.0.1:2628. Every database that defines the word gives one entry, headed by the
// database's description; the server decides the languages.
#include <chrono>

#include "engines/dict/DictEngines.h"
#include "engines/dict/LexFetchBase.h"
#include "localdict/ArticleText.h"
#include "localdict/DictClient.h"
#include "web/Outcome.h"
#include "web/ServiceConfig.h"

namespace vostra::dict {
namespace {

constexpr std::u16string_view kName = u"DICT服务器";

const TLangInfos kLanguages = {
    {2052, u"*", u"中文"}, {1033, u"*", u"英文"}, {1041, u"*", u"日文"}, {1042, u"*", u"韩文"},
    {1036, u"*", u"法语"}, {1031, u"*", u"德语"}, {1049, u"*", u"俄语"}, {1034, u"*", u"西班牙语"},
};

// The exchange in the run's log, as the web transfers are, so that --verbose and the debug log
// show it and the runtime judges connect failures and time-outs alike.
TransferRecord Record(const localdict::DictServer& server, const localdict::DictAnswer& answer,
                      int64_t ms) {
  TransferRecord record;
  record.method = "DEFINE";
  record.address = "dict://" + server.host + ":" + std::to_string(server.port);
  record.ms = ms;
  record.detail = answer.detail;
  switch (answer.outcome) {
    case localdict::DictOutcome::CannotConnect:
      record.failure = TransferFailure::CannotConnect;
      break;
    case localdict::DictOutcome::TimedOut: record.failure = TransferFailure::TimedOut; break;
    case localdict::DictOutcome::Cancelled: record.failure = TransferFailure::Aborted; break;
    default: break;
  }
  return record;
}

class TDictServerDict : public TLexFetch {
 protected:
  void Init() override {
    EngineName = kName;
    Languages = kLanguages;
  }

  void BeforeExecute() override {
    Entries.clear();
    LastErrorText.clear();
  }
  void AfterExecute() override {}
  // No page is loaded: Execute reads the answer itself.
  bool ParseResult(const web::HtmlDocument&) override { return false; }

  bool Execute() override {
    const std::u16string address = ConfiguredBase(kDictSection);
    if (address.empty()) return false;
    localdict::DictServer server;
    std::string error;
    if (!localdict::ParseDictAddress(address, server, &error)) {
      ReportOutcome(Outcome::NotConfigured, "not a dict:// address: " + error);
      return false;
    }
    const web::NetworkLimits limits = web::ServiceConfig::Limits();
    const localdict::DictLimits dictLimits{std::chrono::seconds(limits.connectTimeoutSec),
                                           std::chrono::seconds(limits.totalTimeoutSec)};
    const auto started = std::chrono::steady_clock::now();
    const localdict::DictAnswer answer =
        localdict::DictDefine(server, SourceText, dictLimits, Control());
    Control()->RecordTransfer(Record(server, answer,
                                     std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - started)
                                         .count()));
    switch (answer.outcome) {
      case localdict::DictOutcome::Answered:
        for (size_t i = 0; i < answer.entries.size(); ++i) {
          // The markup rendered; the database's name over its first definition.
          const localdict::Entry& entry = answer.entries[i];
          std::u16string text;
          for (const auto& line : entry.lines) text += line + u"\n";
          std::vector<std::u16string> lines;
          if (i == 0 || answer.entries[i - 1].name != entry.name)
            lines.push_back(u"【" + entry.name + u"】");
          for (auto& line : localdict::RenderDictdArticle(text)) lines.push_back(std::move(line));
          Entries.push_back({entry.name, std::move(lines)});
        }
        return !Entries.empty();
      case localdict::DictOutcome::NotFound:
        ReportOutcome(Outcome::NotFound, answer.detail);
        return false;
      case localdict::DictOutcome::InvalidWord:
        ReportOutcome(Outcome::NotFound, "the word cannot be sent: " + answer.detail);
        return false;
      case localdict::DictOutcome::ProtocolError:
        ReportOutcome(Outcome::Unreadable, answer.detail);
        return false;
      default:  // connect failure, time-out, cancel: in the transfer log
        return false;
    }
  }
};

}  // namespace

TtsEngineInfo DictServerDict() { return DictEngineEntry<TDictServerDict>(kName); }

}  // namespace vostra::dict
