// The result document an engine run delivers: a small JSON object written from fixed formats,
// so its layout is exact and its text is plain 7-bit ASCII.
//   {"tsType":0,"Successed":1,"EngineName":"\u5fc5\u5e94","result":["a\/b"]}
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace vostra {

// A JSON string in quotes; escapes per UTF-16 code unit: \b \t \n \f \r \" \\ \/, other controls
// and 0x80..0xFF as \u00xx, 0x100 and above as \uxxxx (lower-case hex).
std::u16string JsonQuote(std::u16string_view text);

struct DictEntry {
  std::u16string Cixing;                // head: part of speech or a similar label
  std::vector<std::u16string> Explain;  // explanations in order
};

struct SentencePair {
  std::u16string Source;
  std::u16string Target;
};

std::u16string ResultDocument(int tsType, bool successed, std::u16string_view engineName,
                              std::u16string_view elementList);
// Element lists by kind.
std::u16string TextElements(std::u16string_view translation);                // "..."
std::u16string DictElements(const std::vector<DictEntry>& entries);          // {..},{..}
std::u16string ExampleElements(const std::vector<SentencePair>& sentences);  // {..}, {..}

}  // namespace vostra
