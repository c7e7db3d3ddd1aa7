// The language of a query text, told offline, and the direction it gets when the source is left
// to the program (自动): Chinese text goes to the user's other language, any other to Chinese.
//
// Scripts decide where they can: Han characters for Chinese, kana for Japanese, Hangul for
// Korean, Cyrillic for Russian (Ukrainian when the detector is sure). Latin-script text goes to
// CLD2, Debian's compact language detector; what it cannot place among the languages below
// (single words mostly) counts as English, the language our users meet most.
//
//   TDirection d = AutoDirection(u"今天天气很好", kLangAuto, kLangEnglish);
//   // d.Source == kLangChinese, d.Target == kLangEnglish, d.Detected == kLangChinese
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/LangIds.h"

namespace vostra::host {

// The source "自动": the program finds the language of each text.
inline constexpr int32_t kLangAuto = 0;

struct TLanguage {
  int32_t Id;                // locale id, as the engines' tables know it
  std::string_view Code;     // ISO 639-1
  std::u16string_view Name;  // as the user reads it: 英文
};

// The languages the program names, detects and offers, Chinese first, then in the order of the
// language choosers.
std::span<const TLanguage> Languages();
// "英文"; the id as a number for one outside the table, "自动" for kLangAuto.
std::u16string LanguageName(int32_t id);

// The language of the text; kLangAuto when it has no letters to tell by.
int32_t DetectLanguage(std::u16string_view text);

struct TDirection {
  int32_t Source = kLangEnglish;
  int32_t Target = kLangChinese;
  int32_t Detected = kLangAuto;  // what was found when the source was kLangAuto
};

// The direction a text is asked in. With the source kLangAuto the text's language is detected:
// Chinese text goes to `target`, or to English when the target is Chinese too; any other text
// (and one without letters, as English) goes to Chinese. A chosen source keeps the pair, made to
// hold the rule (two different sides, one of them Chinese) on the target's side.
TDirection AutoDirection(std::u16string_view text, int32_t source, int32_t target);

// The language that Chinese goes to under the stored pair: its side that is not Chinese.
int32_t ForeignSide(int32_t source, int32_t target);

}  // namespace vostra::host
