// The dictionary engines, each defined in its own unit; LexFetch.cpp registers them in order.
#pragma once
#include "plugin-runtime/DoTranslate.h"

namespace vostra::dict {

TtsEngineInfo IcibaDict();
TtsEngineInfo DictcnDict();
TtsEngineInfo BaiduDict();
TtsEngineInfo YoudaoDict();
TtsEngineInfo VeduchinaDict();
TtsEngineInfo EngkooDict();
TtsEngineInfo QQdict();
TtsEngineInfo HJdict();
TtsEngineInfo Frdict();
TtsEngineInfo BabyLonDict();
// Today's web services.
TtsEngineInfo YoudaoCidian();
TtsEngineInfo BingCidian();
TtsEngineInfo IcibaCiba();
// Dictionaries without a web service: files on this machine, and a DICT server.
TtsEngineInfo LocalDict();
TtsEngineInfo DictServerDict();

// The library's kind, switch section and engines in registration order.
PluginDefinition LexFetchDefinition();

}  // namespace vostra::dict
