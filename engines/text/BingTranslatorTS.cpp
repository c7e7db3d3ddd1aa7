// 必应翻译: the interface behind Bing's translator page. The page hands out IG, IID and a token
// with its key; the translation is a form POST that carries them. The token is kept from run to
// run and fetched anew after half its lifetime, and once in a run when the service answers with
// an empty body (its sign of a token it no longer takes). Texts longer than a request may carry
// go in parts cut at sentence ends.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/StrUtil.h"
#include "common/TextCodec.h"
#include "engines/text/ProseApiBase.h"
#include "engines/text/TextEngines.h"
#include "engines/text/TextParts.h"

namespace vostra::text {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char16_t kName[] = u"必应翻译";
constexpr char kPagePath[] = "/translator";
constexpr char kTranslatePath[] = "/ttranslatev3?isVertical=1&IG=";  // then IG, "&IID=", IID
constexpr size_t kMaxRequestChars = 1000;

const TLangInfos kLanguages = {
    {kLangAutoDetect, u"auto-detect", u"自动检测"},
    {2052, u"zh-Hans", u"中文（简体）"},
    {1028, u"zh-Hant", u"中文（繁体）"},
    {1033, u"en", u"英语"},
    {1041, u"ja", u"日语"},
    {1042, u"ko", u"韩语"},
    {1036, u"fr", u"法语"},
    {1031, u"de", u"德语"},
    {1049, u"ru", u"俄语"},
    {1040, u"it", u"意大利语"},
    {1034, u"es", u"西班牙语"},
    {3082, u"es", u"西班牙语（现代排序）"},
    {2070, u"pt-pt", u"葡萄牙语（葡萄牙）"},
    {1046, u"pt", u"葡萄牙语（巴西）"},
    {1043, u"nl", u"荷兰语"},
    {1045, u"pl", u"波兰语"},
    {1053, u"sv", u"瑞典语"},
    {1030, u"da", u"丹麦语"},
    {1035, u"fi", u"芬兰语"},
    {1044, u"nb", u"挪威语"},
    {1029, u"cs", u"捷克语"},
    {1032, u"el", u"希腊语"},
    {1038, u"hu", u"匈牙利语"},
    {1048, u"ro", u"罗马尼亚语"},
    {1026, u"bg", u"保加利亚语"},
    {1058, u"uk", u"乌克兰语"},
    {1055, u"tr", u"土耳其语"},
};

// Languages written without blanks between sentences: parts are joined without one.
bool WrittenWithoutBlanks(const std::u16string& code) {
  return code == u"zh-Hans" || code == u"zh-Hant" || code == u"ja";
}

// What the translator page hands out for the translation requests.
struct Credentials {
  std::u16string base;  // the address they came from
  std::u16string ig, iid, key, token;
  Clock::time_point renewAt;
};

// The text between `open` and the next `close` after it; nothing when either is missing.
std::optional<std::string> Between(const std::string& page, std::string_view open,
                                   char close = '"') {
  const size_t start = page.find(open);
  if (start == std::string::npos) return std::nullopt;
  const size_t from = start + open.size();
  const size_t end = page.find(close, from);
  if (end == std::string::npos) return std::nullopt;
  return page.substr(from, end - from);
}

bool AllDigits(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

struct PageReading {
  std::optional<Credentials> credentials;
  std::string missing;  // what the page lacked
};

// IG:"…" (in the page's _G object), data-iid="…" and
// params_AbusePreventionHelper = [key,"token",lifetimeMs].
PageReading ReadTranslatorPage(const std::string& page) {
  PageReading reading;
  const auto ig = Between(page, "IG:\"");
  const auto iid = Between(page, "data-iid=\"");
  std::optional<std::string> params;
  const size_t helper = page.find("params_AbusePreventionHelper");
  if (helper != std::string::npos) {
    const size_t open = page.find('[', helper);
    const size_t assign = page.find('=', helper);
    if (open != std::string::npos && assign != std::string::npos && assign < open &&
        Trim(std::string_view(page).substr(assign + 1, open - assign - 1)).empty())
      params = Between(page.substr(open), "[", ']');
  }
  if (!ig || Trim(*ig).empty()) return {std::nullopt, "IG"};
  if (!iid || Trim(*iid).empty()) return {std::nullopt, "data-iid"};
  if (!params) return {std::nullopt, "params_AbusePreventionHelper"};
  std::vector<std::string> items;
  size_t pos = 0;
  while (true) {
    const size_t comma = params->find(',', pos);
    items.push_back(Trim(std::string_view(*params).substr(
        pos, comma == std::string::npos ? std::string::npos : comma - pos)));
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  if (items.size() < 3 || !AllDigits(items[0]) || items[1].size() < 3 ||
      !items[1].starts_with('"') || !items[1].ends_with('"') || !AllDigits(items[2]) ||
      items[2].size() > 12)
    return {std::nullopt, "params_AbusePreventionHelper [key,\"token\",lifetime]"};
  Credentials credentials;
  credentials.ig = FromUtf8(*ig);
  credentials.iid = FromUtf8(*iid);
  credentials.key = FromUtf8(items[0]);
  credentials.token = FromUtf8(items[1].substr(1, items[1].size() - 2));
  // Renewed after half its lifetime, well before the service stops taking it.
  credentials.renewAt = Clock::now() + std::chrono::milliseconds(std::stoll(items[2]) / 2);
  reading.credentials = std::move(credentials);
  return reading;
}

class TBingTranslatorTS : public TProseApi {
  void Init() override {
    EngineName = kName;
    Languages = kLanguages;
  }

  bool Execute() override {
    if (TargetIsAutoDetect()) return false;
    const std::u16string base = ServiceBase();
    if (base.empty()) return false;
    web::HttpSession session(Control());
    if (!HoldsFreshCredentials(base) && !Renew(session, base)) return false;

    const std::vector<TextPart> parts = SplitAtSentenceEnds(SourceText, kMaxRequestChars);
    std::vector<std::u16string> translations;
    bool retried = false;
    for (const TextPart& part : parts) {
      if (Trim(part.text).empty()) {
        translations.emplace_back();
        continue;
      }
      web::HttpResponse answer = session.Perform(TranslateRequest(part.text));
      if (answer.status < 400 && Trim(answer.body).empty() && !retried) {
        // The service no longer takes the token: once per run, a fresh one.
        retried = true;
        if (!Renew(session, base)) return false;
        answer = session.Perform(TranslateRequest(part.text));
      }
      if (answer.status >= 400) {
        credentials_.reset();
        return false;
      }
      std::optional<std::u16string> translation = ReadAnswer(answer);
      if (!translation) return false;
      translations.push_back(std::move(*translation));
    }
    ResultText = JoinParts(parts, translations, !WrittenWithoutBlanks(TargetCode));
    if (Trim(ResultText).empty()) {
      ResultText.clear();
      ReportOutcome(Outcome::NotFound, "blank translation");
      return false;
    }
    return true;
  }

  bool HoldsFreshCredentials(const std::u16string& base) const {
    return credentials_ && credentials_->base == base && Clock::now() < credentials_->renewAt;
  }

  // GET {base}/translator and take the page's credentials.
  bool Renew(web::HttpSession& session, const std::u16string& base) {
    credentials_.reset();
    web::HttpRequest request;
    request.url = ToUtf8(base) + kPagePath;
    request.followRedirects = true;
    request.headers = {{"Accept", "text/html,application/xhtml+xml,*/*;q=0.8"}};
    const web::HttpResponse page = session.Perform(request);
    if (page.status >= 400) return false;
    PageReading reading = ReadTranslatorPage(page.body);
    if (!reading.credentials) {
      if (IsChallengePage(page)) {
        ReportOutcome(Outcome::TooManyRequests, "captcha instead of the translator page");
      } else {
        ReportOutcome(Outcome::Unreadable, "the translator page has no " + reading.missing);
      }
      return false;
    }
    reading.credentials->base = base;
    credentials_ = std::move(reading.credentials);
    return true;
  }

  // POST {base}/ttranslatev3?isVertical=1&IG=…&IID=… with fromLang, to, text, token, key.
  web::HttpRequest TranslateRequest(const std::u16string& text) const {
    web::HttpRequest request;
    request.method = "POST";
    request.url = ToUtf8(credentials_->base) + kTranslatePath + QueryValue(credentials_->ig) +
                  "&IID=" + QueryValue(credentials_->iid);
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                       {"Referer", ToUtf8(credentials_->base) + kPagePath}};
    request.body = FormBody({{"fromLang", SourceCode},
                             {"to", TargetCode},
                             {"text", text},
                             {"token", credentials_->token},
                             {"key", credentials_->key}});
    return request;
  }

  // [{"detectedLanguage":{...},"translations":[{"text":"你好","to":"zh-Hans",...}]}]
  // Refusals come as an object: {"statusCode":400,"errorMessage":""}, {"ShowCaptcha":true}.
  // After anything but a translation the next run starts with fresh credentials.
  std::optional<std::u16string> ReadAnswer(const web::HttpResponse& answer) {
    const auto refused = [this](Outcome kind, std::string detail) {
      credentials_.reset();
      ReportOutcome(kind, std::move(detail));
      return std::nullopt;
    };
    const auto json = ParseJson(answer.body);
    if (!json) {
      if (IsChallengePage(answer))
        return refused(Outcome::TooManyRequests, "captcha instead of a translation");
      return refused(Outcome::Unreadable, Trim(answer.body).empty()
                                              ? "empty answer, also with a fresh token"
                                              : "the answer is not JSON");
    }
    if (json->is_object()) {
      const auto captcha = json->find("ShowCaptcha");
      if (captcha != json->end() && captcha->is_boolean() && captcha->get<bool>())
        return refused(Outcome::TooManyRequests, "the service asks for a captcha");
      const auto status = json->find("statusCode");
      if (status != json->end() && status->is_number_integer())
        return refused(Outcome::Unreadable, "the service refused the request: statusCode " +
                                                std::to_string(status->get<long long>()));
      return refused(Outcome::Unreadable, "the answer is not a list of translations");
    }
    if (json->is_array() && !json->empty() && (*json)[0].is_object()) {
      const nlohmann::json& first = (*json)[0];
      const auto translations = first.find("translations");
      if (translations != first.end() && translations->is_array() && !translations->empty() &&
          (*translations)[0].is_object()) {
        const auto text = (*translations)[0].find("text");
        if (text != (*translations)[0].end() && text->is_string())
          return FromUtf8(text->get<std::string>());
      }
    }
    return refused(Outcome::Unreadable, "no [0].translations[0].text");
  }

  std::optional<Credentials> credentials_;  // kept from run to run (one run at a time)
};

}  // namespace

TtsEngineInfo BingTranslatorTS() { return TextEngineEntry<TBingTranslatorTS>(kName); }

}  // namespace vostra::text
