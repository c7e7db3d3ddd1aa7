// 腾讯交互翻译: Tencent's interactive translation interface. One JSON POST; the answer lists the
// translation in auto_translation.
#include <string>

#include <nlohmann/json.hpp>

#include "common/StrUtil.h"
#include "common/TextCodec.h"
#include "engines/text/ProseApiBase.h"
#include "engines/text/TextEngines.h"

namespace vostra::text {
namespace {

constexpr char16_t kName[] = u"腾讯交互翻译";
constexpr char kPath[] = "/api/imt";
constexpr char kFunction[] = "auto_translation";
constexpr char kSucceeded[] = "succ";

const TLangInfos kLanguages = {
    {2052, u"zh", u"中文"},       {1033, u"en", u"英语"},
    {1041, u"ja", u"日语"},       {1042, u"ko", u"韩语"},
    {1036, u"fr", u"法语"},       {1031, u"de", u"德语"},
    {1049, u"ru", u"俄语"},       {1040, u"it", u"意大利语"},
    {1034, u"es", u"西班牙语"},   {3082, u"es", u"西班牙语（现代排序）"},
    {2070, u"pt", u"葡萄牙语（葡萄牙）"}, {1046, u"pt", u"葡萄牙语（巴西）"},
    {1055, u"tr", u"土耳其语"},
};

class TTransmartTS : public TProseApi {
  void Init() override {
    EngineName = kName;
    Languages = kLanguages;
  }

  bool Execute() override {
    const std::u16string base = ServiceBase();
    if (base.empty()) return false;
    // The members in the order the service's own clients write them.
    const nlohmann::ordered_json body = {
        {"header", {{"fn", kFunction}}},
        {"type", "plain"},
        {"source", {{"lang", ToUtf8(SourceCode)}, {"text_list", nlohmann::ordered_json::array({ToUtf8(SourceText)})}}},
        {"target", {{"lang", ToUtf8(TargetCode)}}},
    };
    web::HttpRequest request;
    request.method = "POST";
    request.url = ToUtf8(base) + kPath;
    request.headers = {{"Content-Type", "application/json"}};
    request.body = body.dump();
    web::HttpSession session(Control());
    const web::HttpResponse answer = session.Perform(request);
    if (answer.status >= 400) return false;
    return ReadAnswer(answer);
  }

  // {"header":{"type":"auto_translation","ret_code":"succ",...},"auto_translation":["你好"],
  //  "src_lang":"en","tgt_lang":"zh"}; a refusal has another ret_code and no translation.
  bool ReadAnswer(const web::HttpResponse& answer) {
    const auto json = ParseJson(answer.body);
    if (!json || !json->is_object()) {
      ReportOutcome(Outcome::Unreadable, "the answer is not a JSON object");
      return false;
    }
    const auto header = json->find("header");
    if (header != json->end() && header->is_object()) {
      const auto code = header->find("ret_code");
      if (code != header->end() && code->is_string() && code->get<std::string>() != kSucceeded) {
        ReportOutcome(Outcome::Unreadable,
                      "the service refused the request: ret_code " + code->get<std::string>());
        return false;
      }
    }
    const auto list = json->find(kFunction);
    if (list == json->end() || !list->is_array() || list->empty()) {
      ReportOutcome(Outcome::Unreadable, "no auto_translation list");
      return false;
    }
    // One entry per entry of text_list; should the service split the text, its pieces are
    // lines of the translation.
    std::string joined;
    for (size_t i = 0; i < list->size(); ++i) {
      const nlohmann::json& piece = (*list)[i];
      if (!piece.is_string()) {
        ReportOutcome(Outcome::Unreadable, "auto_translation holds a non-text entry");
        return false;
      }
      if (i > 0) joined += '\n';
      joined += piece.get<std::string>();
    }
    ResultText = FromUtf8(joined);
    if (Trim(ResultText).empty()) {
      ResultText.clear();
      ReportOutcome(Outcome::NotFound, "blank translation");
      return false;
    }
    return true;
  }
};

}  // namespace

TtsEngineInfo TransmartTS() { return TextEngineEntry<TTransmartTS>(kName); }

}  // namespace vostra::text
