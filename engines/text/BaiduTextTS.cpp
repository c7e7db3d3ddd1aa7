// 百度: asks the Youdao translate endpoint with its own two codes (types EN2CN and CN2EN).
#include "engines/text/TextEngines.h"
#include "engines/text/YoudaoEndpoint.h"

namespace vostra::text {
namespace {

constexpr char16_t kName[] = u"百度";

const TLangInfos kLanguages = {
    {1033, u"EN", u"英文"},
    {2052, u"CN", u"中文"},
};

class TBaiduTextTS : public TYoudaoEndpointTS {
  void Init() override { Setup(kName, kLanguages); }
};

}  // namespace

TtsEngineInfo BaiduTextTS() { return TextEngineEntry<TBaiduTextTS>(kName); }

}  // namespace vostra::text
