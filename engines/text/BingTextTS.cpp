// 必应: the translator's HTTP interface; the answer's whole text is the translation.
#include "common/EncodeUrl.h"
#include "engines/text/ProseFetchBase.h"
#include "engines/text/TextEngines.h"
#include "web/ServiceConfig.h"

namespace vostra::text {
namespace {

constexpr char16_t kName[] = u"必应";
// The application id the service issued; services.ini [keys] BingAppId may replace it.
constexpr char16_t kAppIdKey[] = u"BingAppId";
constexpr char16_t kDefaultAppId[] = u"3C71D0E5A2B84F96C0D7E1A53B29F804C6E7D15A";
constexpr char16_t kPath[] = u"/v2/Http.svc/Translate?appId=";
constexpr char16_t kQuery[] = u"&text=%s&from=%s&to=%s";

const TLangInfos kLanguages = {
    {2052, u"zh-CHS", u"中文"}, {1033, u"en", u"英文"},      {1041, u"ja", u"日语"},
    {1042, u"ko", u"韩语"},     {1036, u"fr", u"法语"},      {1031, u"de", u"德语"},
    {1049, u"ru", u"俄语"},     {1040, u"it", u"意大利语"},  {1034, u"es", u"西班牙语"},
    {2070, u"pt", u"葡萄牙语"}, {14337, u"ar", u"阿拉伯语"},
};

class TBingTextTS : public TProseFetch {
  void Init() override {
    EngineName = kName;
    Languages = kLanguages;
    EncodeText = true;
    UrlTemplate = AppIdTemplate();
  }

  // The id is read for every run, so a changed services.ini counts from the next query.
  std::u16string BuildUrl() override {
    const std::u16string base = ServiceBase();
    if (base.empty()) return {};
    return base + FormatTemplate(AppIdTemplate(), {UrlText(), SourceCode, TargetCode});
  }

  // Whatever the service answered with success is the translation, also an empty text; an
  // answer that never loaded (network failure, error status) has no body.
  bool ParseResult() override {
    const web::HtmlNode body = Parser->Document().body();
    if (!body) return false;
    ResultText = body.outerText();
    return true;
  }

  static std::u16string AppIdTemplate() {
    return kPath + EncodeUrlParam(web::ServiceConfig::Key(kAppIdKey, kDefaultAppId)) + kQuery;
  }
};

}  // namespace

TtsEngineInfo BingTextTS() { return TextEngineEntry<TBingTextTS>(kName); }

}  // namespace vostra::text
