// The text a selection or the clipboard brings to the popup: how it is cleaned, and which query
// it gets (a single word is looked up in the dictionary, anything longer translated).
#pragma once
#include <string>
#include <string_view>

#include "host/core/Bridge.h"

namespace vostra::host {

// Blanks at both ends dropped and every run of white space inside (the line breaks of a
// selection across lines, tabs, no-break spaces) as one space.
std::u16string CleanSelection(std::u16string_view text);

struct SelectionQuery {
  std::u16string text;
  QueryKind kind = QueryKind::Text;
};

// The cleaned text with its kind. A word is one run of letters (with - ' . or ’ inside) of at
// most 40 characters, or at most four characters of Chinese, Japanese or Korean script; the
// punctuation around it ("hello," or “词”) is dropped for the lookup. Anything else is a text.
SelectionQuery QueryForSelection(std::u16string_view text);

// 合并换行: the lines of a text copied from a page laid out in lines (a PDF file) joined where
// they break inside a sentence. A break stays after a sentence's end (. ! ? 。 ！ ？ ： ; and
// closing quotes after them), around an empty line and before a list item (•, -, "1." or "(1)");
// elsewhere the lines join with one space, without one next to Chinese, Japanese or Korean
// script, and a word divided at a hyphen ("exam-" "ple") is joined whole. Blanks at the break
// go; CR LF and CR read as LF.
std::u16string JoinBrokenLines(std::u16string_view text);

// Copied text the clipboard watch translates: not blank and at most kMaxWatchedCharacters
// characters once cleaned.
inline constexpr size_t kMaxWatchedCharacters = 200;
bool WatchedClipboardText(std::u16string_view text);

}  // namespace vostra::host
