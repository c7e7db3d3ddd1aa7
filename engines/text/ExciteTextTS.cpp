// Excite翻译: the simplified-Chinese translation page of Excite's Japanese site; the translation
// is the text of the element with the id "after" (default extraction).
#include "engines/text/ProseFetchBase.h"
#include "engines/text/TextEngines.h"

namespace vostra::text {
namespace {

constexpr char16_t kName[] = u"Excite翻译";
// wb_lp is the two codes written together: ENCH, CHKO, ...
constexpr char16_t kUrlTemplate[] = u"/world/jiantizi/?before=%s&wb_lp=%s%s&big5=no";

const TLangInfos kLanguages = {
    {1033, u"EN", u"英文"},
    {2052, u"CH", u"中文"},
    {1041, u"JA", u"日语"},
    {1042, u"KO", u"韩语"},
};

class TExciteTextTS : public TProseFetch {
  void Init() override {
    EngineName = kName;
    Languages = kLanguages;
    EncodeText = true;
    UrlTemplate = kUrlTemplate;
    ResultElement = u"after";
  }
};

}  // namespace

TtsEngineInfo ExciteTextTS() { return TextEngineEntry<TExciteTextTS>(kName); }

}  // namespace vostra::text
