// A text longer than a service takes in one request, cut into parts at sentence ends, and the
// parts' translations joined back the way the text was laid out.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vostra::text {

struct TextPart {
  std::u16string text;  // what is sent; ends in no blank unless the whole text fits in one part
  std::u16string gap;   // the blanks and line breaks that followed it in the text
};

// Parts of at most `limit` UTF-16 units each. A text within the limit is one part, unchanged.
// A longer text is cut after sentence ends (. ! ? 。 ！ ？ with closing quotes and brackets, and
// line breaks), as many whole sentences to a part as fit; a sentence longer than the limit is cut
// at its last blank within the limit, else at the limit, never inside a surrogate pair.
std::vector<TextPart> SplitAtSentenceEnds(std::u16string_view text, size_t limit);

// The translations of the parts, in order, joined: after each part but the last, a gap that held
// line breaks gives those line breaks, a gap of blanks one blank (nothing when `spaced` is false,
// for languages written without blanks between sentences).
std::u16string JoinParts(const std::vector<TextPart>& parts,
                         const std::vector<std::u16string>& translations, bool spaced);

}  // namespace vostra::text
