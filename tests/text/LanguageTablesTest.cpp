// The service codes each text engine sends for the caller's language ids.
#include <gtest/gtest.h>

#include "common/TextCodec.h"
#include "engines/text/TextEngines.h"

namespace vostra::text {
namespace {

// Makes a new engine from the entry for every lookup and calls Init before FindCode, so no lookup
// sees state left by an earlier one.
std::u16string CodeOf(const TtsEngineInfo& entry, int32_t lang) {
  auto engine = entry.EngineClass();
  engine->Init();
  return engine->FindCode(lang);
}

TEST(TextLanguageTables, CodesOfTheCommonLanguages) {
  // Eleven ids, and each row below must list exactly eleven codes, because the loop pairs codes[i]
  // with ids[i] by position.
  const std::vector<int32_t> ids = {2052, 1033, 1041, 1042, 1036, 1031,
                                    1049, 1040, 1034, 2070, 14337};
  struct Row {
    TtsEngineInfo entry;
    std::vector<std::u16string> codes;  // by id above; empty: refused
  };
  // Codes are compared as plain strings whatever their form; for BabylonTextTS, 1033 expects "0"
  // and 2052 expects "10", not letter codes.
  const std::vector<Row> rows = {
      {BingTextTS(),
       {u"zh-CHS", u"en", u"ja", u"ko", u"fr", u"de", u"ru", u"it", u"es", u"pt", u"ar"}},
      {GoogleTextTS(),
       {u"zh-CN", u"en", u"ja", u"ko", u"fr", u"de", u"ru", u"it", u"es", u"pt-PT", u"ar"}},
      {BaiduTextTS(), {u"CN", u"EN", u"", u"", u"", u"", u"", u"", u"", u"", u""}},
      {ExciteTextTS(), {u"CH", u"EN", u"JA", u"KO", u"", u"", u"", u"", u"", u"", u""}},
      {YoudaoTextTS(), {u"ZH_CN", u"EN", u"JA", u"", u"", u"", u"", u"", u"", u"", u""}},
      {IcoocTextTS(),
       {u"zh-CN", u"en", u"ja", u"ko", u"fr", u"de", u"ru", u"it", u"es", u"pt", u""}},
      {BabylonTextTS(), {u"10", u"0", u"8", u"12", u"1", u"6", u"7", u"2", u"3", u"5", u"15"}},
      {WorldlingoTextTS(),
       {u"ZH_CN", u"EN", u"JA", u"KO", u"FR", u"DE", u"RU", u"IT", u"ES", u"PT", u"AR"}},
      {GoogleTranslateTS(),
       {u"zh-CN", u"en", u"ja", u"ko", u"fr", u"de", u"ru", u"it", u"es", u"pt-PT", u""}},
      {BingTranslatorTS(),
       {u"zh-Hans", u"en", u"ja", u"ko", u"fr", u"de", u"ru", u"it", u"es", u"pt-pt", u""}},
      {YandexTranslateTS(),
       {u"zh", u"en", u"ja", u"ko", u"fr", u"de", u"ru", u"it", u"es", u"pt", u""}},
      {TransmartTS(), {u"zh", u"en", u"ja", u"ko", u"fr", u"de", u"ru", u"it", u"es", u"pt", u""}},
  };
  for (const auto& row : rows) {
    // The engine's name is attached to every failure in this row, and the failing id is printed
    // with it.
    SCOPED_TRACE(ToUtf8(row.entry.Name));
    // Every engine in the table is expected to report the same Kind, 0.
    EXPECT_EQ(row.entry.Kind, 0);
    for (size_t i = 0; i < ids.size(); ++i)
      EXPECT_EQ(CodeOf(row.entry, ids[i]), row.codes[i]) << ids[i];
  }
}

TEST(TextLanguageTables, GoogleMapsLocalesOntoItsLanguages) {
  // Several ids may share one code: 1025, 3073, 9217 and 16385 all expect "ar", while 1048 expects
  // an empty code, meaning it is refused.
  const std::vector<std::pair<int32_t, std::u16string>> cases = {
      {1025, u"ar"},    {3073, u"ar"}, {9217, u"ar"}, {16385, u"ar"},
      {1028, u"zh-TW"}, {1078, u"af"}, {1044, u"no"}, {3098, u"sr"},
      {1066, u"vi"},    {1086, u"ms"}, {1056, u"ur"}, {1048, u""} /* Romanian has no locale row */};
  for (const auto& [lang, code] : cases) EXPECT_EQ(CodeOf(GoogleTextTS(), lang), code) << lang;
}

// The engines of the services' current interfaces: locale variants onto the services' codes,
// and the language-neutral id 0 as "detect the source" where the service detects.
TEST(TextLanguageTables, CurrentInterfacesMapVariantsAndDetection) {
  struct Row {
    TtsEngineInfo entry;
    std::vector<std::pair<int32_t, std::u16string>> codes;
  };
  // Each row carries its own (id, code) pairs instead of one shared id list, so engines can test
  // different ids; TransmartTS checks 1055 where the others check 1044.
  const std::vector<Row> rows = {
      {GoogleTranslateTS(),
       {{0, u"auto"},
        {1028, u"zh-TW"},
        {3082, u"es"},
        {1046, u"pt"},
        {1043, u"nl"},
        {1044, u"no"}}},
      {BingTranslatorTS(),
       {{0, u"auto-detect"},
        {1028, u"zh-Hant"},
        {3082, u"es"},
        {1046, u"pt"},
        {1043, u"nl"},
        {1044, u"nb"}}},
      {YandexTranslateTS(),
       {{0, u"auto"}, {1028, u""}, {3082, u"es"}, {1046, u"pt"}, {1043, u"nl"}, {1044, u"no"}}},
      {TransmartTS(),
       {{0, u""}, {1028, u""}, {3082, u"es"}, {1046, u"pt"}, {1043, u""}, {1055, u"tr"}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(ToUtf8(row.entry.Name));
    EXPECT_EQ(row.entry.Kind, 0);
    // An empty expected code means FindCode must refuse the id; for TransmartTS this includes id
    // 0, where the others expect a detection code.
    for (const auto& [lang, code] : row.codes) EXPECT_EQ(CodeOf(row.entry, lang), code) << lang;
  }
}

}  // namespace
}  // namespace vostra::text
