// The example-sentence plug-in: its kind, its switch section and its engines in registration
// order, which is their order in the engine list and at the start of a job.
#include "engines/examples/ExampleEngines.h"
#include "plugin-runtime/DoTranslate.h"

namespace {

using namespace vostra;
using namespace vostra::examples;

PluginDefinition Definition() {
  return {kExampleKind,
          std::u16string(kExamSection),
          {{&CreateEngine<TYoudaoExample>, kExampleKind, u"有道"},
           JukuuExample(),
           IcibaExample(),
           HJdictExample(),
           {&CreateEngine<TEngkooExample>, kExampleKind, u"英库"},
           {&CreateEngine<TDictcnExample>, kExampleKind, u"海词"},
           QQExample(),
           // Today's web services, after the original seven.
           YoudaoBilingualExample(),
           TatoebaExample()}};
}

}  // namespace

VOSTRA_DEFINE_PLUGIN(Definition)
