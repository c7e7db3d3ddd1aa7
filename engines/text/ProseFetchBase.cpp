/*
 * The default run of a text engine: BeforeExecute makes the page loader, Execute builds the
 * address and loads it, ParseResult reads the translation by element id, and AfterExecute drops
 * the loader. GetResultJson then packages ResultText with the engine's name and success flag.
 */
#include "engines/text/ProseFetchBase.h"

#include "common/EncodeUrl.h"
#include "common/StrUtil.h"
#include "plugin-runtime/ResultJson.h"
#include "web/ServiceConfig.h"

namespace vostra::text {

void TProseFetch::BeforeExecute() {
  ResultText.clear();
  Parser = std::make_unique<web::TIEParserEx>(Control());
}

bool TProseFetch::Execute() {
  const std::u16string url = BuildUrl();
  // With no base address or no page loader, the run fails before anything is loaded.
  if (url.empty() || !Parser) return false;
  Parser->LoadUrl(url);
  // A run cancelled during the load is not worth extracting.
  return StillRunning() && ParseResult();
}

void TProseFetch::AfterExecute() { Parser.reset(); }

std::u16string TProseFetch::GetResultJson() {
  return ResultDocument(TsType, Successed, EngineName, TextElements(ResultText));
}

std::u16string TProseFetch::ServiceBase() { return ConfiguredBase(kTextSection); }

std::u16string TProseFetch::UrlText() const {
  return EncodeText ? EncodeUrlParam(SourceText) : EncodeUrlMinimal(SourceText);
}

std::u16string TProseFetch::BuildUrl() {
  const std::u16string base = ServiceBase();
  if (base.empty()) return {};
  // The template's three %s are filled in order: encoded text, source code, target code.
  return base + FormatTemplate(UrlTemplate, {UrlText(), SourceCode, TargetCode});
}

bool TProseFetch::ParseResult() {
  const web::HtmlNode element = Parser->Document().getElementById(ResultElement);
  if (!element) return false;
  // ResultText keeps even blank text, but the run only succeeds when something non-blank remains
  // after trimming.
  ResultText = element.outerText();
  return !Trim(ResultText).empty();
}

}  // namespace vostra::text
