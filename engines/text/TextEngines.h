// The text engines, each defined in its own unit; ProseFetch.cpp registers them in order.
#pragma once
#include "plugin-runtime/DoTranslate.h"

namespace vostra::text {

TtsEngineInfo BingTextTS();
TtsEngineInfo GoogleTextTS();
TtsEngineInfo BaiduTextTS();
TtsEngineInfo ExciteTextTS();
TtsEngineInfo YoudaoTextTS();
TtsEngineInfo IcoocTextTS();
TtsEngineInfo BabylonTextTS();
TtsEngineInfo WorldlingoTextTS();

// Engines of the services' current interfaces, after the original eight.
TtsEngineInfo GoogleTranslateTS();
TtsEngineInfo BingTranslatorTS();
TtsEngineInfo YandexTranslateTS();
TtsEngineInfo TransmartTS();

// Services with the user's own key (keys.ini), a language model, a self-hosted translator.
TtsEngineInfo DeepLTS();
TtsEngineInfo MicrosoftTranslatorTS();
TtsEngineInfo GoogleCloudTS();
TtsEngineInfo BaiduFanyiTS();
TtsEngineInfo YoudaoZhiyunTS();
TtsEngineInfo TencentTmtTS();
TtsEngineInfo CaiyunTS();
TtsEngineInfo VolcengineTS();
TtsEngineInfo ChatModelTS();
TtsEngineInfo LibreTranslateTS();

}  // namespace vostra::text
