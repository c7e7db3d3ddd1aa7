// Yandex: the translate interface of Yandex's mobile client. A form POST; the answer is
// {"code":200,"lang":"en-zh","text":["…"]}. The client names itself with a ucid, 32 hex digits
// of its own choosing, kept from run to run; after a run that failed it takes a new one.
#include <cstdint>
#include <mutex>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "common/TextCodec.h"
#include "engines/text/KeyedProseBase.h"
#include "engines/text/ProseApiBase.h"
#include "engines/text/TextCard.h"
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

class YandexTranslateCard final : public TextCard {
  std::u16string Name() const override { return kName; }
  const TLangInfos& Languages() const override { return kLanguages; }
  bool Accepts(RunContext& ctx) const override { return AcceptsTarget(ctx); }

  std::optional<web::HttpRequest> Request(RunContext& ctx, const std::string& base) const override {
    const std::string direction =
        ToUtf8(ctx.SourceLang() == kLangAutoDetect ? ctx.TargetCode()
                                                   : ctx.SourceCode() + u"-" + ctx.TargetCode());
    return FormPost(base + kPath + TakeUcid() + kClient,
                    {{"text", ToUtf8(ctx.Text())}, {"lang", direction}});
  }

  // Errors come with their status (403, 413, 501...); a refusal with status 200 carries its code.
  // {"code":200,"lang":"en-zh","text":["你好"]}  {"code":502,"message":"Invalid parameter: lang"}
  std::optional<std::string> Read(RunContext& ctx, const nlohmann::json& answer) const override {
    if (!answer.is_object()) return ctx.Unreadable("the answer is not a JSON object");
    const nlohmann::json* code = JsonAt(answer, {"code"});
    if (code && code->is_number_integer() && code->get<long long>() != kCodeOk) {
      const std::string message = JsonText(JsonAt(answer, {"message"}));
      return ctx.Refused(Outcome::Unreadable, "the service refused the request: code " +
                                                  JsonText(code) +
                                                  (message.empty() ? "" : " " + message));
    }
    const nlohmann::json* text = JsonAt(answer, {"text", size_t{0}});
    if (!text || !text->is_string()) return ctx.Unreadable("no text[0]");
    KeepUcid();  // the service answered as it should, even with a blank translation
    return text->get<std::string>();
  }

  // The client's ucid for a request: a new one when the last request had no clean answer. The
  // card serves every run of the engine; the ucid is the library's, shared by its runs.
  std::string TakeUcid() const {
    std::lock_guard lock(mutex_);
    if (ucid_.empty() || ucidSpent_) ucid_ = NewUcid();
    ucidSpent_ = true;
    return ucid_;
  }
  void KeepUcid() const {
    std::lock_guard lock(mutex_);
    ucidSpent_ = false;
  }

  mutable std::mutex mutex_;
  mutable std::string ucid_;
  mutable bool ucidSpent_ = false;
};

}  // namespace

TtsEngineInfo YandexTranslateTS() { return TextCardEntry<YandexTranslateCard>(kName); }

}  // namespace vostra::text
