// libProseFetch: free text through many web translation services at once.
#include "engines/text/ProseFetchBase.h"
#include "engines/text/TextEngines.h"

namespace {

vostra::PluginDefinition ProseFetchDefinition() {
  using namespace vostra::text;
  // Registration order: the order of the engine list and of every job.
  return {kTextKind,
          std::u16string(kTextSection),
          {BingTextTS(), GoogleTextTS(), BaiduTextTS(), ExciteTextTS(), YoudaoTextTS(),
           IcoocTextTS(), BabylonTextTS(), WorldlingoTextTS(),
           // The services' current interfaces, after the original eight.
           GoogleTranslateTS(), BingTranslatorTS(), YandexTranslateTS(), TransmartTS(),
           // Services with the user's own key, a language model, a self-hosted translator.
           DeepLTS(), MicrosoftTranslatorTS(), GoogleCloudTS(), BaiduFanyiTS(), YoudaoZhiyunTS(),
           TencentTmtTS(), CaiyunTS(), VolcengineTS(), ChatModelTS(), LibreTranslateTS()}};
}

}  // namespace

VOSTRA_DEFINE_PLUGIN(ProseFetchDefinition)
