#include "host/core/LanguageDetect.h"

#include <algorithm>
#include <cstdio>  // the detector's header needs FILE
#include <cld2/public/compact_lang_det.h>
#include <cld2/public/encodings.h>

#include "common/StrUtil.h"
#include "common/TextCodec.h"
#include "host/core/SysCfg.h"

namespace vostra::host {
namespace {

constexpr TLanguage kLanguages[] = {
    {kLangChinese, "zh", u"中文"}, {kLangEnglish, "en", u"英文"}, {kLangJapanese, "ja", u"日文"},
    {kLangKorean, "ko", u"韩文"},  {kLangFrench, "fr", u"法文"},  {1031, "de", u"德文"},
    {1049, "ru", u"俄文"},         {1034, "es", u"西班牙文"},     {1040, "it", u"意大利文"},
    {2070, "pt", u"葡萄牙文"},     {1043, "nl", u"荷兰文"},       {1055, "tr", u"土耳其文"},
    {1066, "vi", u"越南文"},       {1058, "uk", u"乌克兰文"},
};
constexpr int32_t kLangRussian = 1049;

const TLanguage* ByCode(std::string_view code) {
  for (const auto& l : kLanguages)
    if (l.Code == code) return &l;
  return nullptr;
}

enum class Script { None, Han, Hiragana, Katakana, Hangul, Cyrillic, Latin };

Script ScriptOf(char32_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return Script::Latin;
  if (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) return Script::Latin;
  if (c >= 0x1E00 && c <= 0x1EFF) return Script::Latin;  // Vietnamese and others
  if (c >= 0x400 && c <= 0x52F) return Script::Cyrillic;
  if (c >= 0x3041 && c <= 0x309F) return Script::Hiragana;
  // The middle dot U+30FB separates foreign names in Chinese text too.
  if ((c >= 0x30A0 && c <= 0x30FF && c != 0x30FB) || (c >= 0x31F0 && c <= 0x31FF) ||
      (c >= 0xFF66 && c <= 0xFF9F))
    return Script::Katakana;
  if ((c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F))
    return Script::Hangul;
  if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
      (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3134F))
    return Script::Han;
  return Script::None;
}

struct Counts {
  int han = 0, hiragana = 0, katakana = 0, hangul = 0;
  int cyrillicWords = 0, latinWords = 0;
  std::string latin, cyrillic;  // the letters of each alphabet, words apart, for the detector
};

Counts Count(std::u16string_view text) {
  Counts n;
  Script previous = Script::None;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    // An apostrophe inside a word keeps it one word ("don't", "l'eau").
    const bool apostrophe = (c == '\'' || c == 0x2019) && previous != Script::None;
    const Script script = apostrophe ? previous : ScriptOf(c);
    switch (script) {
      case Script::Han: ++n.han; break;
      case Script::Hiragana: ++n.hiragana; break;
      case Script::Katakana: ++n.katakana; break;
      case Script::Hangul: ++n.hangul; break;
      case Script::Latin:
        if (previous != Script::Latin) {
          ++n.latinWords;
          n.latin += ' ';
        }
        AppendUtf8(n.latin, c);
        break;
      case Script::Cyrillic:
        if (previous != Script::Cyrillic) {
          ++n.cyrillicWords;
          n.cyrillic += ' ';
        }
        AppendUtf8(n.cyrillic, c);
        break;
      case Script::None: break;
    }
    previous = script;
  }
  return n;
}

// CLD2's answer when it is sure and names one of our languages; 0 otherwise.
int32_t Cld2Language(const std::string& letters) {
  if (letters.empty()) return 0;
  CLD2::CLDHints hints = {nullptr, nullptr, CLD2::UNKNOWN_ENCODING, CLD2::UNKNOWN_LANGUAGE};
  CLD2::Language top3[3];
  int percent3[3];
  double score3[3];
  int textBytes = 0, validPrefix = 0;
  bool reliable = false;
  const CLD2::Language found = CLD2::ExtDetectLanguageSummaryCheckUTF8(
      letters.data(), static_cast<int>(letters.size()), true, &hints, 0, top3, percent3, score3,
      nullptr, &textBytes, &reliable, &validPrefix);
  if (!reliable || found == CLD2::UNKNOWN_LANGUAGE) return 0;
  const TLanguage* language = ByCode(CLD2::LanguageCode(found));
  return language ? language->Id : 0;
}

}  // namespace

std::span<const TLanguage> Languages() { return kLanguages; }

std::u16string LanguageName(int32_t id) {
  if (id == kLangAuto) return u"自动";
  for (const auto& l : kLanguages)
    if (l.Id == id) return std::u16string(l.Name);
  return IntToStr(id);
}

int32_t DetectLanguage(std::u16string_view text) {
  const Counts n = Count(text);
  // Japanese writes its particles in hiragana; katakana alone is a Japanese word unless Han
  // characters around it make it a name in Chinese text.
  const bool japanese = n.hiragana > 0 || (n.katakana > 0 && n.han == 0);
  const int cjk = n.han + (japanese ? n.hiragana + n.katakana : 0);
  // A Han character or a Hangul syllable weighs about a word: the script with most wins, Chinese
  // on a tie with a Latin text, since our users mix English terms into Chinese.
  const int best = std::max({cjk, n.hangul, n.cyrillicWords, n.latinWords});
  if (best == 0) return kLangAuto;
  if (cjk == best) return japanese ? kLangJapanese : kLangChinese;
  if (n.hangul == best) return kLangKorean;
  if (n.cyrillicWords == best) {
    const int32_t found = Cld2Language(n.cyrillic);
    return found == 1058 ? found : kLangRussian;
  }
  const int32_t found = Cld2Language(n.latin);
  // Only languages written in Latin letters come from the Latin letters.
  return found != 0 && found != 1058 && found != kLangRussian ? found : kLangEnglish;
}

int32_t ForeignSide(int32_t source, int32_t target) {
  if (source != kLangChinese && source != kLangAuto) return source;
  if (target != kLangChinese && target != kLangAuto) return target;
  return kLangEnglish;
}

TDirection AutoDirection(std::u16string_view text, int32_t source, int32_t target) {
  TDirection d;
  if (source != kLangAuto) {
    d.Source = source;
    d.Target = target;
    ChineseForced(d.Source, d.Target, DirectionSide::Source);
    return d;
  }
  d.Detected = DetectLanguage(text);
  if (d.Detected == kLangChinese) {
    d.Source = kLangChinese;
    d.Target = target != kLangChinese && target != kLangAuto ? target : kLangEnglish;
  } else {
    d.Source = d.Detected == kLangAuto ? kLangEnglish : d.Detected;
    d.Target = kLangChinese;
  }
  return d;
}

}  // namespace vostra::host
