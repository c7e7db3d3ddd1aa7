// Small text helpers of the dictionary readers.
#pragma once
#include <clocale>
#include <locale.h>
#include <string>
#include <string_view>
#include <vector>

namespace vostra::localdict {

// The C.UTF-8 character classes, whatever the process locale is.
locale_t Utf8CLocale();

// UTF-8 <-> code points; an invalid byte becomes U+FFFD.
std::u32string DecodeUtf8(std::string_view utf8);
std::string EncodeUtf8(std::u32string_view text);

// The word in lower case, in upper case and capitalised (first letter upper, the rest lower),
// without the ones equal to the word or to each other.
std::vector<std::string> CaseVariants(std::string_view utf8);

// The text as lines, without blank lines at the start and the end.
std::vector<std::u16string> TextLines(std::u16string_view text);

// Appends an article's lines to an entry; articles are separated by one empty line.
void AppendArticle(std::vector<std::u16string>& lines, std::vector<std::u16string> article);

}  // namespace vostra::localdict
