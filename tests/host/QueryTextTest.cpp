// The text a query is asked with: its language and the direction it gets when the source is
// 自动, and the lines of a pasted text joined where they break inside a sentence.
#include <gtest/gtest.h>

#include "common/TextCodec.h"
#include "host/core/LanguageDetect.h"
#include "host/core/SelectionText.h"

namespace vostra::host {
namespace {

TEST(LanguageDetect, ScriptsLanguagesMixedAndShortTexts) {
  struct Case {
    const char* text;
    int32_t language;
  } cases[] = {
      // Scripts decide.
      {"今天天气很好", kLangChinese},
      {"翻", kLangChinese},
      {"𠀀𠀁", kLangChinese},  // beyond the basic plane
      {"今日は天気がいいです", kLangJapanese},
      {"東京大学大学院情報理工学系研究科の学生", kLangJapanese},  // one particle among kanji
      {"コンピューター", kLangJapanese},
      {"ｺﾝﾋﾟｭｰﾀｰ", kLangJapanese},  // half-width katakana
      {"안녕하세요", kLangKorean},
      {"Добрый день, как дела?", 1049},
      {"Привет", 1049},
      {"Доброго ранку, як справи у тебе сьогодні?", 1058},
      // Latin letters go to the detector.
      {"The weather is nice today", kLangEnglish},
      {"Je voudrais un café, s'il vous plaît", kLangFrench},
      {"Das Wetter ist heute sehr schön", 1031},
      {"Buenos días, ¿cómo estás, amigo mío?", 1034},
      {"Il tempo è bello oggi, andiamo al mare", 1040},
      {"Muito obrigado pela sua ajuda, meu amigo", 2070},
      {"Cảm ơn bạn rất nhiều", 1066},
      // Too short to tell: English.
      {"hello", kLangEnglish},
      {"ok", kLangEnglish},
      {"a", kLangEnglish},
      {"don't", kLangEnglish},
      // Mixed texts: the script with most words.
      {"我用 Visual Studio Code 写代码", kLangChinese},
      {"The word 你好 means hello", kLangEnglish},
      {"我喜欢ポケモン", kLangChinese},  // a katakana name in Chinese text
      {"乔治・布什", kLangChinese},
      {"한국어 word", kLangKorean},
      // Nothing to tell by.
      {"", kLangAuto},
      {"123 456", kLangAuto},
      {"？！…… 😀", kLangAuto},
  };
  for (const auto& c : cases) EXPECT_EQ(DetectLanguage(FromUtf8(c.text)), c.language) << c.text;
}

TEST(LanguageDetect, AutoSourceKeepsOneChineseSide) {
  struct Case {
    const char* text;
    int32_t source, target;
    TDirection expected;
  } cases[] = {
      {"今天天气很好", kLangAuto, kLangEnglish, {kLangChinese, kLangEnglish, kLangChinese}},
      {"今天天气很好", kLangAuto, kLangJapanese, {kLangChinese, kLangJapanese, kLangChinese}},
      // Chinese cannot go to Chinese: English.
      {"今天天气很好", kLangAuto, kLangChinese, {kLangChinese, kLangEnglish, kLangChinese}},
      {"hello", kLangAuto, kLangEnglish, {kLangEnglish, kLangChinese, kLangEnglish}},
      {"hello", kLangAuto, kLangJapanese, {kLangEnglish, kLangChinese, kLangEnglish}},
      {"안녕하세요", kLangAuto, kLangEnglish, {kLangKorean, kLangChinese, kLangKorean}},
      {"42", kLangAuto, kLangEnglish, {kLangEnglish, kLangChinese, kLangAuto}},
      // A chosen source is not second-guessed; the target gives way to the rule.
      {"今天天气很好", kLangEnglish, kLangChinese, {kLangEnglish, kLangChinese, kLangAuto}},
      {"hello", kLangChinese, kLangChinese, {kLangChinese, kLangEnglish, kLangAuto}},
      {"hello", kLangEnglish, kLangJapanese, {kLangEnglish, kLangChinese, kLangAuto}},
  };
  for (const auto& c : cases) {
    const TDirection d = AutoDirection(FromUtf8(c.text), c.source, c.target);
    EXPECT_EQ(d.Source, c.expected.Source) << c.text << " " << c.source << "->" << c.target;
    EXPECT_EQ(d.Target, c.expected.Target) << c.text << " " << c.source << "->" << c.target;
    EXPECT_EQ(d.Detected, c.expected.Detected) << c.text;
  }
  EXPECT_EQ(ForeignSide(kLangEnglish, kLangChinese), kLangEnglish);
  EXPECT_EQ(ForeignSide(kLangChinese, kLangKorean), kLangKorean);
  EXPECT_EQ(LanguageName(kLangEnglish), u"英文");
  EXPECT_EQ(LanguageName(kLangAuto), u"自动");
}

TEST(JoinBrokenLines, JoinsInsideSentencesOnly) {
  struct Case {
    const char16_t* text;
    const char16_t* joined;
  } cases[] = {
      {u"The quick brown\nfox jumps.", u"The quick brown fox jumps."},
      {u"The end.\nA new sentence", u"The end.\nA new sentence"},
      {u"He said \"stop.\"\nThen", u"He said \"stop.\"\nThen"},
      {u"para one\n\npara two", u"para one\n\npara two"},
      {u"a well-known exam-\nple of  \r\n  text", u"a well-known example of text"},
      {u"see the\n- first\n2. second\n(3) third", u"see the\n- first\n2. second\n(3) third"},
      {u"• one\n• two", u"• one\n• two"},
      {u"今天天气\n很好。\n明天", u"今天天气很好。\n明天"},
      {u"用 Qt\n写界面", u"用 Qt写界面"},
      {u"Windows\r\nline\rbreaks", u"Windows line breaks"},
      {u"one line", u"one line"},
      {u"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(JoinBrokenLines(c.text), c.joined) << ToUtf8(c.text);
}

}  // namespace
}  // namespace vostra::host
