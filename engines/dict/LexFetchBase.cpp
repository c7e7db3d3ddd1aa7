/*
 * Runs a dictionary engine's lookup in three steps. BeforeExecute clears the last run's entries
 * and error and builds a new page loader. Execute joins the configured base address with
 * BuildUrl's path, loads that page and passes the document to the engine's ParseResult.
 * AfterExecute drops the loader. GetResultJson writes whatever Entries holds; the text helpers cut
 * their input at the first NUL, and FindById and Required give extraction a miss-tolerant and a
 * throwing way to reach nodes.
 */
#include "engines/dict/LexFetchBase.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "common/EncodeUrl.h"
#include "common/StrUtil.h"
#include "common/TextCodec.h"
#include "web/ServiceConfig.h"

namespace vostra::dict {
namespace {

// The text up to its first NUL character.
std::u16string_view UpToNul(std::u16string_view text) { return text.substr(0, text.find(u'\0')); }

}  // namespace

std::vector<std::u16string> TLexFetch::SplitLines(std::u16string_view text) {
  return vostra::SplitLines(UpToNul(text));
}

std::u16string TLexFetch::FirstLineOf(std::u16string_view text) {
  const auto lines = SplitLines(text);
  return lines.empty() ? std::u16string() : lines.front();
}

std::vector<std::u16string> TLexFetch::SplitDelimited(std::u16string_view text,
                                                      char16_t delimiter) {
  constexpr char16_t kQuote = u'"';
  text = UpToNul(text);
  std::vector<std::u16string> items;
  size_t pos = 0;
  // Each pass takes one item and then steps over at most one delimiter; for "a;b;" it yields "a",
  // "b" and, since the last delimiter is the final character, an empty third item.
  while (pos < text.size()) {
    std::u16string item;
    if (text[pos] == kQuote) {
      // A quoted item; an unclosed quote runs to the end of the text.
      for (++pos; pos < text.size(); ++pos) {
        if (text[pos] != kQuote) {
          item += text[pos];
        } else if (pos + 1 < text.size() && text[pos + 1] == kQuote) {
          item += kQuote;
          ++pos;
        } else {
          ++pos;
          break;
        }
      }
    } else {
      // find gives npos when no delimiter follows; min turns that into the text's end, so the last
      // item takes the rest.
      const size_t end = std::min(text.find(delimiter, pos), text.size());
      item = text.substr(pos, end - pos);
      pos = end;
    }
    items.push_back(std::move(item));
    if (pos < text.size() && text[pos] == delimiter) {
      if (pos + 1 == text.size()) items.emplace_back();
      ++pos;
    }
  }
  return items;
}

void TLexFetch::BeforeExecute() {
  Entries.clear();
  LastErrorText.clear();
  Parser.reset();
  // The old loader is released before the new one is built, so two never exist at once.
  Parser = std::make_unique<web::TIEParserEx>(Control());
  TWebTranslate::BeforeExecute();
}

bool TLexFetch::Execute() {
  try {
    const std::u16string path = BuildUrl();
    const std::u16string base = ConfiguredBase(kDictSection);
    // Without a base address no page is loaded, and the run fails with a message rather than a
    // throw.
    if (base.empty()) {
      LastErrorText = "no service address configured";
      return false;
    }
    Parser->LoadUrl(base + path);
    // A lookup cancelled while its page loaded is not worth extracting.
    if (!StillRunning()) return false;
    return ParseResult(Parser->Document());
  } catch (const std::exception& e) {
    // The run ends without success; the entries found so far are still reported.
    LastErrorText = e.what();
    throw;
  }
}

void TLexFetch::AfterExecute() {
  Parser.reset();
  TWebTranslate::AfterExecute();
}

std::u16string TLexFetch::GetResultJson() {
  return ResultDocument(TsType, Successed, EngineName, DictElements(Entries));
}

std::u16string TLexFetch::BuildUrl() {
  return FormatTemplate(UrlTemplate, {UrlWord(), SourceCode, TargetCode});
}

std::u16string TLexFetch::UrlWord() const {
  return EncodeText ? EncodeUrlParam(SourceText) : EncodeUrlMinimal(SourceText);
}

web::HtmlNode FindById(const web::HtmlDocument& page, std::u16string_view id) {
  if (id.empty()) return {};
  return page.getElementById(id);
}

web::HtmlNode Required(web::HtmlNode node, const char* what) {
  if (!node) throw std::runtime_error(std::string("page lacks ") + what);
  return node;
}

void TLexFetch::AddLines(std::vector<std::u16string> lines) {
  Entries.push_back({std::u16string(), std::move(lines)});
}

}  // namespace vostra::dict
