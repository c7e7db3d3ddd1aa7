#include "engines/dict/DictEngines.h"
#include "engines/dict/LexFetchBase.h"

namespace vostra::dict {

PluginDefinition LexFetchDefinition() {
  // Registration order: the order of the engine list and of every job.
  return {kDictKind,
          std::u16string(kDictSection),
          {IcibaDict(), DictcnDict(), BaiduDict(), YoudaoDict(), VeduchinaDict(), EngkooDict(),
           QQdict(), HJdict(), Frdict(), BabyLonDict(),
           // The engines of today's web services, before the two that need no web service at
           // all, which come last:
           YoudaoCidian(), BingCidian(), IcibaCiba(), LocalDict(), DictServerDict()}};
}

}  // namespace vostra::dict
