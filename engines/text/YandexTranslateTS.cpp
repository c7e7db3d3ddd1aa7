// Yandex: the translate interface of Yandex's mobile client. A form POST; the answer is
// {"code":200,"lang":"en-zh","text":["…"]}. The client names itself with a ucid, 32 hex digits
// of its own choosing, kept from run to run; after a run that failed it takes a new one.
#include <cstdint>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "common/StrUtil.h"
#include "common/TextCodec.h"
#include "engines/text/ProseApiBase.h"
#include "engines/text/TextEngines.h"

namespace vostra::text {
namespace {

constexpr char16_t kName[] = u"Yandex";
constexpr char kPath[] = "/api/v1/tr.json/translate?ucid=";  // then the ucid, then kClient
constexpr char kClient[] = "&srv=android&format=text";
constexpr long long kCodeOk = 200;

// For detection the service takes the target alone as the direction (lang=zh).
const TLangInfos kLanguages = {
    {kLangAutoDetect, u"auto", u"自动检测"},
    {2052, u"zh", u"中文"},
    {1033, u"en", u"英语"},
    {1041, u"ja", u"日语"},
    {1042, u"ko", u"韩语"},
    {1036, u"fr", u"法语"},
    {1031, u"de", u"德语"},
    {1049, u"ru", u"俄语"},
    {1040, u"it", u"意大利语"},
    {1034, u"es", u"西班牙语"},
    {3082, u"es", u"西班牙语（现代排序）"},
    {2070, u"pt", u"葡萄牙语（葡萄牙）"},
    {1046, u"pt", u"葡萄牙语（巴西）"},
    {1043, u"nl", u"荷兰语"},
    {1045, u"pl", u"波兰语"},
    {1053, u"sv", u"瑞典语"},
    {1030, u"da", u"丹麦语"},
    {1035, u"fi", u"芬兰语"},
    {1044, u"no", u"挪威语"},
    {1029, u"cs", u"捷克语"},
    {1032, u"el", u"希腊语"},
    {1038, u"hu", u"匈牙利语"},
    {1048, u"ro", u"罗马尼亚语"},
    {1026, u"bg", u"保加利亚语"},
    {1058, u"uk", u"乌克兰语"},
    {1055, u"tr", u"土耳其语"},
};

std::string NewUcid() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device entropy;
  std::mt19937_64 random(static_cast<uint64_t>(entropy()) << 32 ^ entropy());
  std::string ucid;
  for (int i = 0; i < 32; ++i) ucid += kHex[random() & 0xF];
  return ucid;
}

class TYandexTranslateTS : public TProseApi {
  void Init() override {
    EngineName = kName;
    Languages = kLanguages;
  }

  bool Execute() override {
    if (TargetIsAutoDetect()) return false;
    const std::u16string base = ServiceBase();
    if (base.empty()) return false;
    // A run that ended without a clean answer leaves the ucid spent.
    if (ucid_.empty() || ucidSpent_) ucid_ = NewUcid();
    ucidSpent_ = true;

    web::HttpRequest request;
    request.method = "POST";
    request.url = ToUtf8(base) + kPath + ucid_ + kClient;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    const std::u16string direction =
        SourceLang == kLangAutoDetect ? TargetCode : SourceCode + u"-" + TargetCode;
    request.body = FormBody({{"text", SourceText}, {"lang", direction}});
    web::HttpSession session(Control());
    const web::HttpResponse answer = session.Perform(request);
    if (answer.status >= 400) return false;  // errors come with their status: 403, 413, 501...
    return ReadAnswer(answer);
  }

  bool ReadAnswer(const web::HttpResponse& answer) {
    const auto json = ParseJson(answer.body);
    if (!json || !json->is_object()) {
      ReportOutcome(Outcome::Unreadable, "the answer is not a JSON object");
      return false;
    }
    const auto code = json->find("code");
    if (code != json->end() && code->is_number_integer() && code->get<long long>() != kCodeOk) {
      const auto message = json->find("message");
      ReportOutcome(
          Outcome::Unreadable,
          "the service refused the request: code " + std::to_string(code->get<long long>()) +
              (message != json->end() && message->is_string() ? " " + message->get<std::string>()
                                                              : std::string()));
      return false;
    }
    const auto text = json->find("text");
    if (text == json->end() || !text->is_array() || text->empty() || !(*text)[0].is_string()) {
      ReportOutcome(Outcome::Unreadable, "no text[0]");
      return false;
    }
    ucidSpent_ = false;  // the service answered as it should
    ResultText = FromUtf8((*text)[0].get<std::string>());
    if (Trim(ResultText).empty()) {
      ResultText.clear();
      ReportOutcome(Outcome::NotFound, "blank translation");
      return false;
    }
    return true;
  }

  std::string ucid_;
  bool ucidSpent_ = false;
};

}  // namespace

TtsEngineInfo YandexTranslateTS() { return TextEngineEntry<TYandexTranslateTS>(kName); }

}  // namespace vostra::text
