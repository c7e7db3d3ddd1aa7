#include "localdict/ArticleText.h"

#include <algorithm>

#include "common/StrUtil.h"
#include "common/TextCodec.h"
#include "localdict/Markup.h"

namespace vostra::localdict {
namespace {

// Between the parts of a head line: wide enough to stand out in a page, which folds spaces.
constexpr std::u16string_view kGap = u"\u3000";
// A source line this long was wrapped at the source's column: the next line goes on with it.
constexpr size_t kWrappedLength = 50;
// Lines indented this deep are quotations (verse, citations): kept as they stand.
constexpr size_t kQuoteIndent = 10;

// The GCIDE letters written in ASCII: "[a^]" is a breve a, "[=o]" a macron o.
constexpr std::pair<std::u16string_view, std::u16string_view> kLetters[] = {
    {u"a^", u"ă"},     {u"e^", u"ĕ"},     {u"i^", u"ĭ"},      {u"o^", u"ŏ"},    {u"u^", u"ŭ"},
    {u"y^", u"y̆"},     {u"=a", u"ā"},     {u"=e", u"ē"},      {u"=i", u"ī"},    {u"=o", u"ō"},
    {u"=u", u"ū"},     {u"=y", u"ȳ"},     {u"aum", u"ä"},     {u"eum", u"ë"},   {u"ium", u"ï"},
    {u"oum", u"ö"},    {u"uum", u"ü"},    {u"Aum", u"Ä"},     {u"Oum", u"Ö"},   {u"Uum", u"Ü"},
    {u"ae", u"æ"},     {u"AE", u"Æ"},     {u"oe", u"œ"},      {u"OE", u"Œ"},    {u"a`", u"à"},
    {u"e`", u"è"},     {u"i`", u"ì"},     {u"o`", u"ò"},      {u"u`", u"ù"},    {u"a'", u"á"},
    {u"e'", u"é"},     {u"i'", u"í"},     {u"o'", u"ó"},      {u"u'", u"ú"},    {u"^a", u"â"},
    {u"^e", u"ê"},     {u"^i", u"î"},     {u"^o", u"ô"},      {u"^u", u"û"},    {u"n~", u"ñ"},
    {u"c,", u"ç"},     {u"cced", u"ç"},   {u".a", u"ȧ"},      {u".e", u"ė"},    {u".o", u"ȯ"},
    {u".r", u"ṛ"},     {u".n", u"ṇ"},     {u"asl", u"a"},     {u"esl", u"e"},   {u"isl", u"i"},
    {u"osl", u"o"},    {u"usl", u"u"},    {u"*u", u"ů"},      {u"imac", u"ī"},  {u"oo", u"o͞o"},
    {u"-oo", u"o͝o"},   {u"th", u"th"},    {u"root", u"√"},    {u"deg", u"°"},   {u"frac12", u"½"},
    {u"frac14", u"¼"}, {u"frac34", u"¾"}, {u"sect", u"§"},    {u"para", u"¶"},  {u"dag", u"†"},
    {u"ddag", u"‡"},   {u"prime", u"′"},  {u"sec", u"″"},     {u"x", u"×"},     {u"ntil", u"ñ"},
    {u"sharp", u"♯"},  {u"flat", u"♭"},   {u"natural", u"♮"}, {u"pound", u"£"}, {u"cre", u"ĕ"},
    {u"Crev", u"Ĕ"},   {u"-", u"-"},
};

std::u16string Letters(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'[') {
      const size_t close = text.find(u']', i + 1);
      if (close != std::u16string_view::npos && close - i <= 8) {
        const std::u16string_view code = text.substr(i + 1, close - i - 1);
        const auto letter = std::find_if(std::begin(kLetters), std::end(kLetters),
                                         [&](const auto& entry) { return entry.first == code; });
        if (letter != std::end(kLetters)) {
          out += letter->second;
          i = close;
          continue;
        }
      }
    }
    out += text[i];
  }
  return out;
}

// "Hel*lo\"" -> "Hel·lo′": syllables, the primary and the secondary stress.
std::u16string Syllables(std::u16string_view text) {
  std::u16string out;
  for (const char16_t c : Letters(text)) {
    if (c == u'*')
      out += u'·';
    else if (c == u'"')
      out += u'′';
    else if (c == u'`')
      out += u'″';
    else
      out += c;
  }
  return out;
}

bool IsWordChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'-' || c == u'\'' ||
         c >= 0xC0;
}

// "{Word}" -> "Word"; a single word, or one after "See"/"Cf.", counts as a cross reference. A
// brace that opens the paragraph names a sub-entry: "【Apple blight】".
std::u16string Braces(std::u16string_view text, std::vector<std::u16string>& refs) {
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const size_t close = text[i] == u'{' ? text.find(u'}', i + 1) : std::u16string_view::npos;
    if (close == std::u16string_view::npos) {
      out += text[i];
      continue;
    }
    const std::u16string inner(text.substr(i + 1, close - i - 1));
    if (Trim(out).empty()) {
      out += u"【" + inner + u"】";
    } else {
      const std::u16string before = out.substr(out.size() - std::min<size_t>(out.size(), 12));
      const bool pointed = before.find(u"See ") != std::u16string::npos ||
                           before.find(u"see ") != std::u16string::npos ||
                           before.find(u"Cf. ") != std::u16string::npos ||
                           before.find(u"cf. ") != std::u16string::npos;
      const bool oneWord = !inner.empty() && std::all_of(inner.begin(), inner.end(), IsWordChar);
      if ((pointed || oneWord) && std::find(refs.begin(), refs.end(), inner) == refs.end())
        refs.push_back(inner);
      out += inner;
    }
    i = close;
  }
  return out;
}

size_t Indent(std::u16string_view line) {
  size_t n = 0;
  while (n < line.size() && (line[n] == u' ' || line[n] == u'\t')) ++n;
  return n;
}

bool StartsWithDigitDot(std::u16string_view s) {
  size_t n = 0;
  while (n < s.size() && s[n] >= u'0' && s[n] <= u'9') ++n;
  return n > 0 && n < s.size() && s[n] == u'.';
}

// "(a)", "(1)": a lettered part of a sense.
bool IsSubItem(std::u16string_view s) {
  const size_t close = s.find(u')');
  return s.starts_with(u"(") && close != std::u16string_view::npos && close <= 4 && close >= 2;
}

bool StartsItem(std::u16string_view s) {
  return StartsWithDigitDot(s) || IsSubItem(s) || s.starts_with(u"Note:") ||
         s.starts_with(u"Syn.") || s.starts_with(u"{") || s.starts_with(u"--");
}

// "[1913 Webster]", "[Webster 1913 Suppl.]", "[PJC]": where the text comes from.
bool IsAttribution(std::u16string_view s) {
  if (!s.starts_with(u"[") || !s.ends_with(u"]")) return false;
  for (const std::u16string_view source : {u"Webster", u"PJC", u"WordNet", u"Century", u"Suppl"})
    if (s.find(source) != std::u16string_view::npos) return true;
  return false;
}

struct Paragraph {
  std::u16string text;
  std::u16string prefix;  // indentation shown: ideographic spaces, which a page keeps
  bool quote = false;
};

// The lines joined into paragraphs where the source wrapped them; with `keepIndent` a paragraph
// keeps the indentation of its first line.
std::vector<Paragraph> Paragraphs(const std::vector<std::u16string>& lines, bool keepIndent) {
  std::vector<Paragraph> out;
  bool open = false;  // the last paragraph may go on
  size_t lastLength = 0;
  for (const std::u16string& raw : lines) {
    const std::u16string body = Trim(raw);
    if (body.empty() || IsAttribution(body)) {
      open = false;
      continue;
    }
    const size_t indent = Indent(raw);
    if (indent >= kQuoteIndent && !keepIndent) {
      // A quotation's author goes on the quotation's line.
      if (body.starts_with(u"--") && !out.empty() && out.back().quote)
        out.back().text += u" —— " + Trim(body.substr(2));
      else
        out.push_back({body, u"\u3000\u3000", true});
      open = false;
      continue;
    }
    if (open && !StartsItem(body) && lastLength >= kWrappedLength) {
      out.back().text += u' ';
      out.back().text += body;
    } else if (keepIndent) {
      out.push_back({raw.substr(0, raw.find_last_not_of(u" \t\r") + 1), u"", false});
    } else {
      out.push_back({body, IsSubItem(body) ? u"\u3000" : u"", false});
    }
    open = true;
    lastLength = raw.size();
  }
  return out;
}

// The head line of a GCIDE article: "Word \Syl*la*ble"\ (pron), pos. [etymology]" and the lines
// that finish its brackets. False when the article does not start so.
bool HeadLines(const std::u16string& head, std::vector<std::u16string>& out,
               std::vector<std::u16string>& refs) {
  const size_t open = head.find(u" \\");
  if (open == std::u16string::npos || open == 0) return false;
  const size_t close = head.find(u'\\', open + 2);
  if (close == std::u16string::npos) return false;
  const std::u16string word = Letters(Trim(head.substr(0, open)));
  const std::u16string syllables = Syllables(head.substr(open + 2, close - open - 2));
  std::u16string rest = Trim(head.substr(close + 1));
  std::u16string pronunciation;
  if (rest.starts_with(u"(")) {
    const size_t end = rest.find(u')');
    if (end != std::u16string::npos) {
      pronunciation = Syllables(rest.substr(1, end - 1));
      rest = Trim(rest.substr(end + 1));
    }
  }
  while (!rest.empty() && (rest.front() == u',' || rest.front() == u' ')) rest.erase(0, 1);
  std::u16string etymology;
  if (const size_t bracket = rest.find(u'['); bracket != std::u16string::npos) {
    etymology = Trim(rest.substr(bracket));
    rest = Trim(rest.substr(0, bracket));
  }
  while (!rest.empty() && (rest.back() == u',' || rest.back() == u';')) rest.pop_back();

  // The syllables where they show more than the word itself.
  std::u16string line = word;
  if (!syllables.empty() && syllables != word) line += std::u16string(kGap) + syllables;
  if (!pronunciation.empty()) line += std::u16string(kGap) + u"(" + pronunciation + u")";
  const std::u16string partOfSpeech = Letters(Braces(rest, refs));
  if (!partOfSpeech.empty()) line += std::u16string(kGap) + partOfSpeech;
  out.push_back(line);
  if (etymology.size() > 2 && etymology.front() == u'[' && etymology.back() == u']')
    etymology = etymology.substr(1, etymology.size() - 2);
  if (!etymology.empty()) out.push_back(u"词源：" + Letters(Braces(etymology, refs)));
  return true;
}

int BracketDepth(std::u16string_view text) {
  int depth = 0;
  for (const char16_t c : text) depth += c == u'[' ? 1 : c == u']' ? -1 : 0;
  return depth;
}

}  // namespace

namespace {

std::vector<std::u16string> RenderOneArticle(std::vector<std::u16string> lines) {
  while (!lines.empty() && Trim(lines.front()).empty()) lines.erase(lines.begin());
  if (lines.empty()) return {};

  // The head goes on while its brackets are open (a long etymology is wrapped too).
  std::u16string head = Trim(lines.front());
  size_t next = 1;
  while (next < lines.size() && BracketDepth(head) > 0 && !Trim(lines[next]).empty())
    head += u" " + Trim(lines[next++]);

  std::vector<std::u16string> out;
  std::vector<std::u16string> refs;
  const bool gcide = HeadLines(head, out, refs);
  if (!gcide) next = 0;  // another source: its own first line stays as it is, in the paragraphs
  const std::vector<std::u16string> rest(lines.begin() + static_cast<long>(next), lines.end());
  for (const Paragraph& p : Paragraphs(rest, !gcide)) {
    std::u16string line = gcide ? Letters(Braces(p.text, refs)) : p.text;
    // The source's spaces between sentences, and those joined lines brought.
    std::u16string tidy;
    for (const char16_t c : line)
      if (!(gcide && c == u' ' && !tidy.empty() && tidy.back() == u' ')) tidy += c;
    out.push_back(p.prefix + tidy);
  }
  if (gcide) {
    const std::u16string word = out.empty() ? u"" : out.front().substr(0, out.front().find(kGap));
    std::u16string see;
    for (const auto& ref : refs) {
      if (EqualsIgnoreCase(ref, word)) continue;
      see += (see.empty() ? u"" : u"，") + ref;
    }
    if (!see.empty()) out.push_back(u"参见：" + see);
  }
  return out;
}

}  // namespace

std::vector<std::u16string> RenderDictdArticle(std::u16string_view text) {
  // Several articles follow each other after an empty line, each opening at the line's start;
  // an article's own paragraphs are indented.
  std::vector<std::u16string> out;
  std::vector<std::u16string> article;
  bool afterBlank = true;
  const auto flush = [&] {
    std::vector<std::u16string> rendered = RenderOneArticle(std::move(article));
    article.clear();
    if (rendered.empty()) return;
    if (!out.empty()) out.emplace_back();
    for (auto& line : rendered) out.push_back(std::move(line));
  };
  for (std::u16string& line : SplitLines(text)) {
    const bool blank = Trim(line).empty();
    if (!blank && afterBlank && Indent(line) == 0) flush();
    afterBlank = blank;
    article.push_back(std::move(line));
  }
  flush();
  return out;
}

std::vector<std::u16string> RenderXdxfArticle(std::string_view utf8) {
  // The tags that shape the text become line breaks and marks; MarkupToText removes the rest.
  std::string marked;
  marked.reserve(utf8.size() + 32);
  for (size_t i = 0; i < utf8.size();) {
    const size_t close = utf8[i] == '<' ? utf8.find('>', i + 1) : std::string_view::npos;
    if (close == std::string_view::npos) {
      marked += utf8[i++];
      continue;
    }
    std::string_view tag = utf8.substr(i + 1, close - i - 1);
    const bool end = tag.starts_with('/');
    if (end) tag.remove_prefix(1);
    const size_t nameEnd = tag.find_first_of(" \t\r\n/");
    const std::string_view name = tag.substr(0, nameEnd);
    if (name == "k" || name == "def" || name == "br")
      marked += '\n';
    else if (name == "tr")
      marked += end ? "]" : " [";
    else if (name == "ex")
      marked += end ? "\n" : "\n例：";
    else if (name == "kref" && !end)
      marked += "→";
    else
      marked += utf8.substr(i, close - i + 1);
    i = close + 1;
  }
  std::vector<std::u16string> out;
  for (const std::u16string& line : SplitLines(MarkupToText(marked))) {
    std::u16string text = Trim(line);
    if (!text.empty()) out.push_back(std::move(text));
  }
  return out;
}

}  // namespace vostra::localdict
