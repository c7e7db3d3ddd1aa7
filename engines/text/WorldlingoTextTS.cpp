// Worldlingo: the text goes to the service's translation form with a POST; a following GET on
// the same session fetches a script that writes the translation into a text area.
#include <memory>

#include "common/EncodeUrl.h"
#include "common/StrUtil.h"
#include "engines/text/ProseFetchBase.h"
#include "engines/text/TextEngines.h"
#include "web/HttpClient.h"
#include "web/ServiceConfig.h"

namespace vostra::text {
namespace {

constexpr char16_t kName[] = u"Worldlingo";
// The access token the service issued and the name of its text-translation form; both may be
// replaced in services.ini [keys].
constexpr char16_t kTokenKey[] = u"WorldlingoToken";
constexpr char16_t kDefaultToken[] = u"Rt7QmwLkPz3Xy8HbNc2VdJf5GsKa9WeUo4YiTl6MqBnD-";
constexpr char16_t kFormKey[] = u"WorldlingoForm";
constexpr char16_t kDefaultForm[] = u"text_translation";
// The page the form is posted from (field wl_url); by default the service's own page.
constexpr char16_t kPageKey[] = u"WorldlingoPage";
constexpr char16_t kPagePath[] = u"/zh/microsoft/computer_translation.html";
constexpr char16_t kObjectName[] = u"object";
// The submit button's caption, 翻译, as UTF-8 escapes.
constexpr char16_t kFormTail[] = u"&Submit=%E7%BF%BB%E8%AF%91&wl_glossary=gl1";

// The script writes ...readonly=\"readonly\" >TRANSLATION<\/textarea>"); with its escapes.
constexpr std::u16string_view kStartMarker = u"readonly=\\\"readonly\\\" >";
constexpr std::u16string_view kEndMarker = u"<\\/textarea>\");";

const TLangInfos kLanguages = {
    {2052, u"ZH_CN", u"中文"},  {1033, u"EN", u"英文"},      {1041, u"JA", u"日语"},
    {1042, u"KO", u"韩语"},     {1036, u"FR", u"法语"},      {1031, u"DE", u"德语"},
    {1049, u"RU", u"俄语"},     {1040, u"IT", u"意大利语"},  {1034, u"ES", u"西班牙语"},
    {2070, u"PT", u"葡萄牙语"}, {14337, u"AR", u"阿拉伯语"},
};

class TWorldlingoTextTS : public TProseFetch {
  void Init() override {
    EngineName = kName;
    Languages = kLanguages;
    EncodeText = false;  // the form body is built here, with the text encoded in it
  }

  // Only the session's request object; the last translation is kept until a new one is read.
  void BeforeExecute() override { Request = std::make_unique<web::XmlHttpRequest>(Control()); }

  bool Execute() override {
    const std::u16string base = ServiceBase();
    if (base.empty()) return false;
    const std::u16string tokenPath =
        u"/" + EncodeUrlParam(web::ServiceConfig::Key(kTokenKey, kDefaultToken)) + u"/";
    const std::u16string formPath =
        tokenPath + EncodeUrlParam(web::ServiceConfig::Key(kFormKey, kDefaultForm));

    Request->open(u"POST", base + formPath, false);
    Request->setRequestHeader(u"Content-Type", u"application/x-www-form-urlencoded");
    Request->send(FormBody(base));  // its answer is not needed

    Request->open(u"GET", base + tokenPath + kObjectName, false);
    Request->setRequestHeader(u"Content-Type", u"application/x-javascript;charset=utf-8");
    Request->send(u"");
    return ParseResult();
  }

  void AfterExecute() override { Request.reset(); }

  // The raw content of the text area: from just after the start marker (from the 23rd
  // character when there is none) up to the end marker; nothing without an end marker.
  bool ParseResult() override {
    const std::u16string script = Request->responseText();
    const size_t found = script.find(kStartMarker);
    const size_t from =
        found == std::u16string::npos ? kStartMarker.size() - 1 : found + kStartMarker.size();
    const std::u16string_view rest =
        from < script.size() ? std::u16string_view(script).substr(from) : std::u16string_view();
    const size_t end = rest.find(kEndMarker);
    ResultText =
        end == std::u16string_view::npos ? std::u16string() : std::u16string(rest.substr(0, end));
    return !Trim(ResultText).empty();
  }

  std::u16string FormBody(const std::u16string& base) const {
    const std::u16string page = web::ServiceConfig::Key(kPageKey, base + kPagePath);
    return u"wl_url=" + EncodeUrlParam(page) + u"&wl_srcenc=utf-8&wl_text=" +
           EncodeUrlParam(SourceText) + u"&wl_srclang=" + SourceCode + u"&wl_trglang=" +
           TargetCode + kFormTail;
  }

  std::unique_ptr<web::XmlHttpRequest> Request;
};

}  // namespace

TtsEngineInfo WorldlingoTextTS() { return TextEngineEntry<TWorldlingoTextTS>(kName); }

}  // namespace vostra::text
