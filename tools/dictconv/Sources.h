// The two free data sets that vostra-dictconv turns into StarDict dictionaries.
#pragma once
#include <cstddef>
#include <istream>
#include <string>

#include "localdict/StarDictWriter.h"

namespace vostra::dictconv {

struct ConvertStats {
  size_t records = 0;  // entries read from the source
  size_t skipped = 0;  // lines or rows that could not be used
};

// CC-CEDICT text: "traditional simplified [pin1 yin1] /meaning 1/meaning 2/", "#" comments.
// Headwords are the simplified forms; a traditional form that differs is a synonym of its
// simplified headword, or a headword of its own when it is one already or stands for several.
// Each article lists its entries: the forms, the pinyin with tone marks, one meaning per line.
bool ConvertCedict(std::istream& in, localdict::StarDictWriter& writer, ConvertStats& stats,
                   std::string* error);

// ECDICT CSV with its header (word,phonetic,definition,translation,pos,collins,oxford,tag,bnc,
// frq,exchange,detail,audio; columns found by name). The article: the phonetic in brackets, the
// translation lines, the word forms ("exchange").
bool ConvertEcdict(std::istream& in, localdict::StarDictWriter& writer, ConvertStats& stats,
                   std::string* error);

}  // namespace vostra::dictconv
