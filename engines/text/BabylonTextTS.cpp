// Babylon: listed for its languages, but its service is never asked; every run ends without an
// answer.
#include "engines/text/ProseFetchBase.h"
#include "engines/text/TextEngines.h"

namespace vostra::text {
namespace {

constexpr char16_t kName[] = u"Babylon";

const TLangInfos kLanguages = {
    {2052, u"10", u"中文"},    {1033, u"0", u"英文"},       {1041, u"8", u"日语"},
    {1042, u"12", u"韩语"},    {1036, u"1", u"法语"},       {1031, u"6", u"德语"},
    {1049, u"7", u"俄语"},     {1040, u"2", u"意大利语"},   {1034, u"3", u"西班牙语"},
    {2070, u"5", u"葡萄牙语"}, {14337, u"15", u"阿拉伯语"},
};

class TBabylonTextTS : public TProseFetch {
  void Init() override {
    EngineName = kName;
    Languages = kLanguages;
    EncodeText = true;
  }
  // No page loader, nothing to clear.
  void BeforeExecute() override {}
  bool Execute() override {
    ReportOutcome(Outcome::NotConfigured, "this engine has no service it asks");
    return false;
  }
  void AfterExecute() override {}
};

}  // namespace

TtsEngineInfo BabylonTextTS() { return TextEngineEntry<TBabylonTextTS>(kName); }

}  // namespace vostra::text
