// libProseFetch: free text through eight web translation services at once.
#include "engines/text/ProseFetchBase.h"
#include "engines/text/TextEngines.h"

namespace {

vostra::PluginDefinition ProseFetchDefinition() {
  using namespace vostra::text;
  // Registration order: the order of the engine list and of every job.
  return {kTextKind,
          std::u16string(kTextSection),
          {BingTextTS(), GoogleTextTS(), BaiduTextTS(), ExciteTextTS(), YoudaoTextTS(),
           IcoocTextTS(), BabylonTextTS(), WorldlingoTextTS()}};
}

}  // namespace

VOSTRA_DEFINE_PLUGIN(ProseFetchDefinition)
