// 有道: the Youdao translate endpoint (types such as EN2ZH_CN, ZH_CN2JA).
#include "engines/text/TextEngines.h"
#include "engines/text/YoudaoEndpoint.h"

namespace vostra::text {
namespace {

constexpr char16_t kName[] = u"有道";

const TLangInfos kLanguages = {
    {1033, u"EN", u"英文"},
    {1041, u"JA", u"日语"},
    {2052, u"ZH_CN", u"中文"},
};

class TYoudaoTextTS : public TYoudaoEndpointTS {
  void Init() override { Setup(kName, kLanguages); }
};

}  // namespace

TtsEngineInfo YoudaoTextTS() { return TextEngineEntry<TYoudaoTextTS>(kName); }

}  // namespace vostra::text
