#include "engines/text/ProseFetchBase.h"

#include "common/EncodeUrl.h"
#include "common/StrUtil.h"
#include "plugin-runtime/ResultJson.h"
#include "plugin-runtime/web/ServiceConfig.h"

namespace vostra::text {

std::u16string FormatTemplate(std::u16string_view pattern,
                              std::initializer_list<std::u16string_view> values) {
  std::u16string out;
  auto next = values.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == u'%' && i + 1 < pattern.size() && pattern[i + 1] == u's') {
      if (next != values.end()) out += *next++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

void TProseFetch::BeforeExecute() {
  ResultText.clear();
  Parser = std::make_unique<web::TIEParserEx>(Control());
}

bool TProseFetch::Execute() {
  try {
    const std::u16string url = BuildUrl();
    if (url.empty() || !Parser) return false;
    Parser->LoadUrl(url);
    // A run cancelled during the load is not worth extracting.
    return StillRunning() && ParseResult();
  } catch (...) {
    return false;
  }
}

void TProseFetch::AfterExecute() { Parser.reset(); }

std::u16string TProseFetch::GetResultJson() {
  return ResultDocument(TsType, Successed, EngineName, TextElements(ResultText));
}

std::u16string TProseFetch::ServiceBase() const {
  return web::ServiceConfig::BaseUrl(kTextSection, EngineName);
}

std::u16string TProseFetch::UrlText() const {
  return EncodeText ? EncodeUrlParam(SourceText) : EncodeUrlMinimal(SourceText);
}

std::u16string TProseFetch::BuildUrl() {
  const std::u16string base = ServiceBase();
  if (base.empty()) return {};
  return base + FormatTemplate(UrlTemplate, {UrlText(), SourceCode, TargetCode});
}

bool TProseFetch::ParseResult() {
  try {
    const web::HtmlNode element = Parser->Document().getElementById(ResultElement);
    if (!element) return false;
    ResultText = element.outerText();
    return !Trim(ResultText).empty();
  } catch (...) {
    return false;
  }
}

}  // namespace vostra::text
