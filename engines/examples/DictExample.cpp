/*
 * Gives the example engines a shared run cycle. BeforeExecute clears the pairs and creates a fresh
 * request and HTML parser. Execute posts to the built address and has the subclass's ParseResult
 * fill Sentences. GetResultJson turns those pairs into the result document, and AfterExecute drops
 * both objects.
 */
#include "DictExample.h"

#include <stdexcept>

#include "common/EncodeUrl.h"
#include "web/ServiceConfig.h"

namespace vostra::examples {

void TDictExample::BeforeExecute() {
  Sentences.clear();
  XmlRequest = std::make_unique<web::XmlHttpRequest>(Control());
  Parser = std::make_unique<web::TIEParserEx>(Control());
  TWebTranslate::BeforeExecute();
}

void TDictExample::AfterExecute() {
  XmlRequest.reset();
  if (Parser) Parser->Reset();
  Parser.reset();
  TWebTranslate::AfterExecute();
}

void TDictExample::Setup(std::u16string_view name, std::u16string_view urlTemplate, bool encodeText,
                         const TLangInfos& languages) {
  EngineName = name;
  UrlTemplate = urlTemplate;
  EncodeText = encodeText;
  Languages = languages;
}

std::u16string TDictExample::ServiceBase() {
  std::u16string base = ConfiguredBase(kExamSection);
  // The throw ends the run before any request is built or sent.
  if (base.empty()) throw std::runtime_error("no service address for this engine");
  return base;
}

std::u16string TDictExample::BuildUrl() {
  return ServiceBase() +
         FormatTemplate(UrlTemplate, {EncodeUrlParam(SourceText), SourceCode, TargetCode});
}

bool TDictExample::Execute() {
  const std::u16string address = BuildUrl();
  XmlRequest->open(u"post", address, false);
  XmlRequest->send(u"");
  // A parse that succeeds but finds no pair still fails the run.
  return ParseResult() && !Sentences.empty();
}

std::u16string TDictExample::HtmlToText(std::u16string_view fragment) {
  Parser->LoadHtml(fragment);
  const web::HtmlNode body = Parser->Document().body();
  return body ? body.outerText() : std::u16string();
}

std::u16string TDictExample::GetResultJson() {
  return ResultDocument(TsType, Successed, EngineName, ExampleElements(Sentences));
}

}  // namespace vostra::examples
