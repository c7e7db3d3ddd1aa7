// The locale ids that the program's own rules name (the direction rule, the engines that treat
// a pair specially). Engines' language tables list ids as their services' tables do.
#pragma once
#include <cstdint>

namespace vostra {

inline constexpr int32_t kLangChinese = 2052;
inline constexpr int32_t kLangEnglish = 1033;
inline constexpr int32_t kLangJapanese = 1041;
inline constexpr int32_t kLangKorean = 1042;
inline constexpr int32_t kLangFrench = 1036;

}  // namespace vostra
