// 腾讯交互翻译: Tencent's interactive translation interface. One JSON POST; the answer lists the
// translation in auto_translation.
#include <string>

#include <nlohmann/json.hpp>

#include "common/StrUtil.h"
#include "common/TextCodec.h"
#include "engines/text/ProseApiBase.h"
#include "engines/text/TextCard.h"
#include "engines/text/TextEngines.h"

namespace vostra::text {
namespace {

constexpr char16_t kName[] = u"腾讯交互翻译";
constexpr char kPath[] = "/api/imt";
constexpr char kFunction[] = "auto_translation";
constexpr char kSucceeded[] = "succ";

const TLangInfos kLanguages = {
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
    {1055, u"tr", u"土耳其语"},
};

class TransmartCard final : public TextCard {
  std::u16string Name() const override { return kName; }
  const TLangInfos& Languages() const override { return kLanguages; }

  std::optional<web::HttpRequest> Request(RunContext& ctx, const std::string& base) const override {
    // The members in the order the service's own clients write them.
    const nlohmann::ordered_json body = {
        {"header", {{"fn", kFunction}}},
        {"type", "plain"},
        {"source",
         {{"lang", ToUtf8(ctx.SourceCode())},
          {"text_list", nlohmann::ordered_json::array({ToUtf8(ctx.Text())})}}},
        {"target", {{"lang", ToUtf8(ctx.TargetCode())}}},
    };
    return JsonPost(base + kPath, body.dump());
  }

  // {"header":{"type":"auto_translation","ret_code":"succ",...},"auto_translation":["你好"],
  //  "src_lang":"en","tgt_lang":"zh"}; a refusal has another ret_code and no translation.
  std::optional<std::string> Read(RunContext& ctx, const nlohmann::json& answer) const override {
    if (!answer.is_object()) return ctx.Unreadable("the answer is not a JSON object");
    const auto header = answer.find("header");
    if (header != answer.end() && header->is_object()) {
      const auto code = header->find("ret_code");
      if (code != header->end() && code->is_string() && code->get<std::string>() != kSucceeded)
        return ctx.Unreadable("the service refused the request: ret_code " +
                              code->get<std::string>());
    }
    const auto list = answer.find(kFunction);
    if (list == answer.end() || !list->is_array() || list->empty())
      return ctx.Unreadable("no auto_translation list");
    // One entry per entry of text_list; should the service split the text, its pieces are
    // lines of the translation.
    std::string joined;
    for (size_t i = 0; i < list->size(); ++i) {
      const nlohmann::json& piece = (*list)[i];
      if (!piece.is_string()) return ctx.Unreadable("auto_translation holds a non-text entry");
      if (i > 0) joined += '\n';
      joined += piece.get<std::string>();
    }
    return joined;
  }
};

}  // namespace

TtsEngineInfo TransmartTS() { return TextCardEntry<TransmartCard>(kName); }

}  // namespace vostra::text
