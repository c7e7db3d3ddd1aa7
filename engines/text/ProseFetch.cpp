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
           GoogleTranslateTS(), BingTranslatorTS(), YandexTranslateTS(), TransmartTS()}};
}

}  // namespace

VOSTRA_DEFINE_PLUGIN(ProseFetchDefinition)
