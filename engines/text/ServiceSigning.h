// How the services with accounts want their requests signed: digests and HMAC (OpenSSL's
// libcrypto), and the two request signatures of the cloud interfaces that hash a canonical form
// of the request: Tencent Cloud's TC3-HMAC-SHA256 and Volcengine's HMAC-SHA256.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vostra::text {

std::string Md5Hex(std::string_view data);                            // lower-case hex
std::string Sha256Hex(std::string_view data);                         // lower-case hex
std::string HmacSha256(std::string_view key, std::string_view data);  // the raw 32 bytes
std::string LowerHex(std::string_view bytes);

// Salts: a random decimal number of `digits` digits (no leading zero), a random UUID (version 4).
std::string RandomNumberText(size_t digits);
std::string RandomUuid();
// The current Unix time in seconds.
int64_t UnixNow();

// A Unix time as UTC: "2019-02-25", "20190225", "20190225T164425Z".
std::string UtcDate(int64_t unixSeconds);
std::string UtcShortDate(int64_t unixSeconds);
std::string UtcCompactTime(int64_t unixSeconds);

// 百度翻译: lower-case hex MD5 of appid + q + salt + key, q as UTF-8 before any URL encoding.
std::string BaiduFanyiSign(std::string_view appid, std::string_view q, std::string_view salt,
                           std::string_view key);

// 有道智云 (signType v3): hex SHA-256 of appKey + input + salt + curtime + secret, where input is
// q when q has at most 20 characters, else its first 10 characters, its length and its last 10
// characters (characters and length counted in Unicode code points; q as UTF-8).
std::string YoudaoSignInput(std::string_view q);
std::string YoudaoV3Sign(std::string_view appKey, std::string_view q, std::string_view salt,
                         std::string_view curtime, std::string_view secret);

// What both canonical-request signatures hash: method, path, the query as sent, the signed
// headers and the body.
struct SignedRequest {
  std::string method = "POST";
  std::string path = "/";
  std::string query;  // canonical: names sorted, name=value joined by "&", already encoded
  // The headers to sign, names in any case; each is signed as "name:value" with the name in
  // lower case, in the order of the names.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string payload;
};

// Tencent Cloud API 3.0: the Authorization header value. The credential scope is
// "{UTC date of timestamp}/{service}/tc3_request"; header values are signed in lower case.
std::string Tc3Authorization(const SignedRequest& request, std::string_view secretId,
                             std::string_view secretKey, std::string_view service,
                             int64_t timestamp);

// Volcengine OpenAPI: the Authorization header value. `xDate` is the X-Date header
// ("20201103T104027Z"); the scope "{date}/{region}/{service}/request".
std::string VolcengineAuthorization(const SignedRequest& request, std::string_view accessKeyId,
                                    std::string_view secretAccessKey, std::string_view region,
                                    std::string_view service, std::string_view xDate);

}  // namespace vostra::text
