// 爱上翻译网: a form post to the service's translation page; the translation is the text of the
// first div of class "results" in the answer page.
#include <memory>
#include <vector>

#include "common/StrUtil.h"
#include "engines/text/ProseFetchBase.h"
#include "engines/text/TextEngines.h"
#include "web/HttpClient.h"

namespace vostra::text {
namespace {

constexpr char16_t kName[] = u"爱上翻译网";
constexpr char16_t kFormPath[] = u"/service/trans/fanyi/";

const TLangInfos kLanguages = {
    {2052, u"zh-CN", u"中文"},  {1033, u"en", u"英文"},     {1041, u"ja", u"日语"},
    {1042, u"ko", u"韩语"},     {1036, u"fr", u"法语"},     {1031, u"de", u"德语"},
    {1049, u"ru", u"俄语"},     {1040, u"it", u"意大利语"}, {1034, u"es", u"西班牙语"},
    {2070, u"pt", u"葡萄牙语"},
};

class TIcoocTextTS : public TProseFetch {
  void Init() override {
    EngineName = kName;
    Languages = kLanguages;
    EncodeText = true;  // the form poster encodes every value
    UrlTemplate = kFormPath;
    ResultElement = u"results";  // a class name here
  }

  void BeforeExecute() override {
    TProseFetch::BeforeExecute();
    HttpClient = std::make_unique<web::FormPoster>(Control());
  }

  bool Execute() override {
    const std::u16string base = ServiceBase();
    if (base.empty()) return false;
    FormLines = {u"o1=" + SourceCode, u"f1=" + TargetCode, u"text=" + SourceText};
    HttpClient->ContentType = u"text/html";  // sent as a form all the same
    HttpClient->CacheControl = u"no-cache";
    AnswerHtml = HttpClient->Post(base + UrlTemplate, FormLines);
    if (Trim(AnswerHtml).empty()) return false;
    return ParseResult();
  }

  void AfterExecute() override {
    HttpClient.reset();
    TProseFetch::AfterExecute();
  }

  // The first <div class="results">, also when it is empty.
  bool ParseResult() override {
    Parser->LoadHtml(AnswerHtml);
    const web::HtmlCollection divs = Parser->Document().getElementsByTagName(u"div");
    for (size_t i = 0; i < divs.length(); ++i) {
      const web::HtmlNode div = divs.item(i);
      if (EqualsIgnoreCase(div.className(), ResultElement)) {
        ResultText = Trim(div.outerText());
        return true;
      }
    }
    return false;
  }

  std::vector<std::u16string> FormLines;
  std::unique_ptr<web::FormPoster> HttpClient;
  std::u16string AnswerHtml;
};

}  // namespace

TtsEngineInfo IcoocTextTS() { return TextEngineEntry<TIcoocTextTS>(kName); }

}  // namespace vostra::text
