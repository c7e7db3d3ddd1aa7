// libLexFetch: a word looked up in ten web dictionaries at once.
#include "engines/dict/DictEngines.h"

VOSTRA_DEFINE_PLUGIN(vostra::dict::LexFetchDefinition)
