// The Youdao translate endpoint, asked by two engines with their own language codes: one GET,
// the answer an XML document whose root's second child holds the translation.
#pragma once
#include <memory>

#include "engines/text/ProseFetchBase.h"
#include "web/HttpClient.h"

namespace vostra::text {

class TYoudaoEndpointTS : public TProseFetch {
 protected:
  static constexpr char16_t kUrlTemplate[] = u"/translate?i=%s&type=%s2%s&ue=UTF-8&doctype=xml";

  // Sets the name, the table and the endpoint's constants.
  void Setup(const char16_t* name, const TLangInfos& languages);

  // No page loader: this engine's own request object.
  void BeforeExecute() override;
  // Failures of the request propagate; the run then ends without success.
  bool Execute() override;
  void AfterExecute() override;
  // <response><input>..</input><translation>..</translation></response>: the root's second
  // child, when not blank.
  bool ParseResult() override;

  std::unique_ptr<web::XmlHttpRequest> Request;
};

}  // namespace vostra::text
