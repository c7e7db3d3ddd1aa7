/*
 * Writes an engine's result as UTF-16 JSON text from fixed string pieces, without a JSON library.
 * JsonQuote escapes every string value, the element builders join quoted values into the list
 * body, and ResultDocument wraps that list with the type, the success flag and the engine name.
 */
#include "ResultJson.h"

namespace vostra {
namespace {

void AppendHex(std::u16string& out, unsigned value, int digits) {
  static const char16_t* kHex = u"0123456789abcdef";
  // Emits `digits` hex digits from the highest nibble down: 0x5fc5 with 4 digits gives 5fc5, and
  // 0xe9 with 2 gives e9.
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

}  // namespace

std::u16string JsonQuote(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size() + 2);
  out += u'"';
  for (char16_t c : text) {
    switch (c) {
      case 0x08: out += u"\\b"; break;
      case 0x09: out += u"\\t"; break;
      case 0x0A: out += u"\\n"; break;
      case 0x0C: out += u"\\f"; break;
      case 0x0D: out += u"\\r"; break;
      case u'"': out += u"\\\""; break;
      case u'\\': out += u"\\\\"; break;
      case u'/': out += u"\\/"; break;
      default:
        if (c < 0x20 || (c >= 0x80 && c <= 0xFF)) {
          out += u"\\u00";
          AppendHex(out, c, 2);
        } else if (c >= 0x100) {
          out += u"\\u";
          AppendHex(out, c, 4);
        } else {
          out += c;
        }
    }
  }
  out += u'"';
  return out;
}

std::u16string ResultDocument(int tsType, bool successed, std::u16string_view engineName,
                              std::u16string_view elementList) {
  std::u16string doc = u"{\"tsType\":";
  // A single character is written, so a tsType of 2 becomes the digit 2.
  doc += static_cast<char16_t>(u'0' + tsType);
  doc += u",\"Successed\":";
  doc += successed ? u'1' : u'0';
  doc += u",\"EngineName\":";
  doc += JsonQuote(engineName);
  doc += u",\"result\":[";
  doc += elementList;
  doc += u"]}";
  return doc;
}

std::u16string TextElements(std::u16string_view translation) { return JsonQuote(translation); }

std::u16string DictElements(const std::vector<DictEntry>& entries) {
  std::u16string list;
  for (const auto& entry : entries) {
    std::u16string explains;
    for (const auto& explain : entry.Explain) {
      if (!explains.empty()) explains += u',';
      explains += JsonQuote(explain);
    }
    if (!list.empty()) list += u',';
    list += u"{\"Cixing\":" + JsonQuote(entry.Cixing) + u",\"Explain\":[" + explains + u"]}";
  }
  return list;
}

std::u16string ExampleElements(const std::vector<SentencePair>& sentences) {
  std::u16string list;
  for (const auto& pair : sentences) {
    // Pairs here are separated by a comma and a space, unlike the bare comma of the dictionary
    // list.
    if (!list.empty()) list += u", ";
    list +=
        u"{\"Source\":" + JsonQuote(pair.Source) + u",\"Target\":" + JsonQuote(pair.Target) + u"}";
  }
  return list;
}

}  // namespace vostra
