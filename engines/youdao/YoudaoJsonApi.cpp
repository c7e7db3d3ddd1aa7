/*
 * Builds and checks requests to Youdao's web dictionary interface. SignWebQuery derives the t and
 * sign fields with Md5Hex. WebDictRequest puts them into a form POST, together with q and the
 * foreign-side code that ForeignSide picks. IsWebDictAnswer sorts the returned JSON into
 * dictionary answers and failures. The RunContext overloads are the ones that report to the run: a
 * pair without exactly one Chinese side ends it before any request is sent.
 */
#include "engines/youdao/YoudaoJsonApi.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "common/LangIds.h"
#include "common/TextCodec.h"
#include "web/ServiceConfig.h"

namespace vostra::youdao {
namespace {

constexpr std::string_view kClient = "web";
constexpr std::string_view kKeyFrom = "webdict";

// Members of which a real answer has at least one, whether it found the word or not.
constexpr const char* kAnswerMembers[] = {"meta", "input", "ec", "web_trans", "blng_sents_part"};

}  // namespace

std::string Md5Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1)
    throw std::runtime_error("MD5 is not available");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  // length is the number of bytes MD5 filled. Each byte becomes two digits, high nibble first, so
  // 0x3f gives "3f".
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xF];
  }
  return hex;
}

WebSignature SignWebQuery(std::u16string_view q, std::u16string_view key) {
  const std::string word = ToUtf8(q);
  WebSignature signature;
  // q.size() counts UTF-16 code units, taken before the UTF-8 conversion. For example, a 5-unit q
  // plus the 7 characters of kKeyFrom gives (5 + 7) % 10 = 2, so t is "2".
  signature.t = std::to_string((q.size() + kKeyFrom.size()) % 10);
  signature.sign = Md5Hex(std::string(kClient) + word + signature.t + ToUtf8(key) +
                          Md5Hex(word + std::string(kKeyFrom)));
  return signature;
}

std::optional<std::u16string> ForeignSide(int32_t sourceLang, const std::u16string& sourceCode,
                                          int32_t targetLang, const std::u16string& targetCode) {
  const bool fromChinese = sourceLang == kLangChinese;
  const bool toChinese = targetLang == kLangChinese;
  // If both sides are Chinese or neither is (en to ja, say), the result is nothing. Only a pair
  // with one Chinese side yields the other side's code.
  if (fromChinese == toChinese) return std::nullopt;
  return fromChinese ? targetCode : sourceCode;
}

std::optional<std::u16string> ForeignSide(RunContext& ctx) {
  auto side = ForeignSide(ctx.SourceLang(), ctx.SourceCode(), ctx.TargetLang(), ctx.TargetCode());
  if (!side) ctx.Report(Outcome::DirectionUnsupported, "one side of the pair must be Chinese");
  return side;
}

web::HttpRequest WebDictRequest(std::u16string_view base, std::u16string_view q,
                                std::u16string_view le) {
  // The signing key is looked up by kWebKeyName, with kDefaultWebKey passed as the default.
  const WebSignature signature =
      SignWebQuery(q, web::ServiceConfig::Key(kWebKeyName, kDefaultWebKey));
  web::HttpRequest request;
  request.method = "POST";
  request.url = ToUtf8(base) + std::string(kWebDictPath);
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                     {"Accept", "application/json, text/plain, */*"}};
  // The form must carry the same q and t that were signed. Changing one without the other
  // invalidates sign.
  request.body = web::FormPoster::BuildFormBody(
      {u"q=" + std::u16string(q), u"le=" + std::u16string(le), u"client=" + FromUtf8(kClient),
       u"keyfrom=" + FromUtf8(kKeyFrom), u"t=" + FromUtf8(signature.t),
       u"sign=" + FromUtf8(signature.sign)});
  return request;
}

std::optional<web::HttpRequest> WebDictRequest(RunContext& ctx, const std::string& base) {
  const auto le = ForeignSide(ctx);
  if (!le) return std::nullopt;
  return WebDictRequest(FromUtf8(base), ctx.Text(), *le);
}

bool IsWebDictAnswer(RunContext& ctx, const nlohmann::ordered_json& answer) {
  if (!answer.is_object()) {
    ctx.Unreadable("the answer is not a JSON object");
    return false;
  }
  // One known member is enough to mark a real answer, so an answer that found nothing still
  // passes.
  for (const char* member : kAnswerMembers)
    if (answer.contains(member)) return true;
  const auto message = answer.find("msg");
  // An object with "code" and a string "msg" is treated as the service's error object and reported
  // as a refusal carrying msg. Any other object is reported as unreadable.
  if (answer.contains("code") && message != answer.end() && message->is_string())
    ctx.Refused(Outcome::Unreadable,
                "the service refused the request: " + message->get<std::string>());
  else
    ctx.Unreadable("the answer has none of the dictionary's members");
  return false;
}

}  // namespace vostra::youdao
