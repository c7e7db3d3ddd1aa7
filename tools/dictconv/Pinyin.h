// Pinyin with tone numbers (as CC-CEDICT writes it) to pinyin with tone marks.
#pragma once
#include <string>
#include <string_view>

namespace vostra::dictconv {

// "zhong1 guo2" -> "zhōng guó"; "lu:4" and "lv4" -> "lǜ"; tone 5 (neutral) loses its number;
// capitals stay capitals. Tokens that are not numbered syllables are kept as they are.
std::string PinyinWithToneMarks(std::string_view numbered);

// Every [...] of a CC-CEDICT definition ("see 什麼|什么[shen2 me5]") with tone marks.
std::string MarkBracketedPinyin(std::string_view text);

}  // namespace vostra::dictconv
