/*
 * Hashing, HMAC, random salts, UTC formatting and the request signatures used by the account-based
 * services, built on OpenSSL's libcrypto. The two cloud signatures share CanonicalRequest. They
 * differ only in whether header values are lower-cased, in the scope and in how the signing key is
 * derived. Digest and HMAC failures throw std::runtime_error.
 */
#include "engines/text/ServiceSigning.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <ctime>
#include <random>
#include <stdexcept>

#include "common/StrUtil.h"

namespace vostra::text {
namespace {

std::string Digest(const EVP_MD* md, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), out, &length, md, nullptr) != 1)
    throw std::runtime_error("digest failed");
  // The result holds raw digest bytes; callers hex-encode them through LowerHex.
  return std::string(reinterpret_cast<const char*>(out), length);
}

std::string FormatUtc(int64_t unixSeconds, const char* format) {
  const std::time_t time = static_cast<std::time_t>(unixSeconds);
  std::tm utc{};
  // gmtime_r writes into a local tm, so concurrent calls do not share the static buffer that
  // gmtime uses.
  gmtime_r(&time, &utc);
  char text[32];
  // strftime returns 0 when the text would not fit in 32 bytes, which yields an empty string.
  const size_t n = std::strftime(text, sizeof text, format, &utc);
  return std::string(text, n);
}

std::string ToLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

// Method, path, query, "name:value\n" per header, the header names, the body's hash; the names
// of the signed headers go to *signedHeaders ("content-type;host").
std::string CanonicalRequest(const SignedRequest& request, bool lowerCaseValues,
                             std::string* signedHeaders) {
  std::vector<std::pair<std::string, std::string>> headers;
  for (const auto& [name, value] : request.headers) {
    const std::string trimmed = Trim(value);
    // Names are always lower-cased and values trimmed; values are lower-cased only for TC3.
    headers.emplace_back(ToLower(name), lowerCaseValues ? ToLower(trimmed) : trimmed);
  }
  // Pairs sort by lower-cased name, then by value, which fixes the order of both the canonical
  // headers and the signed header list.
  std::sort(headers.begin(), headers.end());
  std::string canonicalHeaders;
  signedHeaders->clear();
  for (const auto& [name, value] : headers) {
    canonicalHeaders += name + ":" + value + "\n";
    if (!signedHeaders->empty()) *signedHeaders += ';';
    *signedHeaders += name;
  }
  // Lines in order: method, path, query, the header lines (each ending in "\n", then one blank
  // line), the signed names, and the payload's SHA-256 hex.
  return request.method + "\n" + request.path + "\n" + request.query + "\n" + canonicalHeaders +
         "\n" + *signedHeaders + "\n" + Sha256Hex(request.payload);
}

// Salts straight from the system's random source: no generator state per thread (the library
// is loaded into processes whose static TLS has little room).
unsigned RandomBelow(unsigned bound) {
  std::random_device random;
  // bound must be at least 1; the range is 0 to bound-1 inclusive.
  return std::uniform_int_distribution<unsigned>(0, bound - 1)(random);
}

}  // namespace

std::string RandomNumberText(size_t digits) {
  std::string text;
  for (size_t i = 0; i < digits; ++i)
    text += static_cast<char>(i == 0 ? '1' + RandomBelow(9) : '0' + RandomBelow(10));
  return text;
}

std::string RandomUuid() {
  std::string bytes(16, '\0');
  for (char& b : bytes) b = static_cast<char>(RandomBelow(256));
  // The high nibble of byte 6 becomes 4, and the top two bits of byte 8 become 10.
  bytes[6] = static_cast<char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  const std::string hex = LowerHex(bytes);
  // The 32 hex digits are split 8-4-4-4-12.
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20);
}

int64_t UnixNow() { return static_cast<int64_t>(std::time(nullptr)); }

std::string Md5Hex(std::string_view data) { return LowerHex(Digest(EVP_md5(), data)); }

std::string Sha256Hex(std::string_view data) { return LowerHex(Digest(EVP_sha256(), data)); }

std::string HmacSha256(std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &length))
    throw std::runtime_error("HMAC failed");
  return std::string(reinterpret_cast<const char*>(out), length);
}

std::string LowerHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const unsigned char c : bytes) {
    // High nibble first, so byte 0xAB becomes "ab".
    hex += kDigits[c >> 4];
    hex += kDigits[c & 0xF];
  }
  return hex;
}

std::string BaiduFanyiSign(std::string_view appid, std::string_view q, std::string_view salt,
                           std::string_view key) {
  // Concatenated in exactly this order before hashing; any reordering changes the signature.
  return Md5Hex(std::string(appid) + std::string(q) + std::string(salt) + std::string(key));
}

std::string YoudaoSignInput(std::string_view q) {
  // The byte offsets where the code points of q start.
  std::vector<size_t> starts;
  for (size_t i = 0; i < q.size(); ++i)
    if ((static_cast<unsigned char>(q[i]) & 0xC0) != 0x80) starts.push_back(i);
  const size_t length = starts.size();
  if (length <= 20) return std::string(q);
  // Example: 25 code points give the first 10, then "25", then the bytes from the start of code
  // point 16 to the end.
  return std::string(q.substr(0, starts[10])) + std::to_string(length) +
         std::string(q.substr(starts[length - 10]));
}

std::string YoudaoV3Sign(std::string_view appKey, std::string_view q, std::string_view salt,
                         std::string_view curtime, std::string_view secret) {
  return Sha256Hex(std::string(appKey) + YoudaoSignInput(q) + std::string(salt) +
                   std::string(curtime) + std::string(secret));
}

std::string UtcDate(int64_t unixSeconds) { return FormatUtc(unixSeconds, "%Y-%m-%d"); }
std::string UtcShortDate(int64_t unixSeconds) { return FormatUtc(unixSeconds, "%Y%m%d"); }
std::string UtcCompactTime(int64_t unixSeconds) { return FormatUtc(unixSeconds, "%Y%m%dT%H%M%SZ"); }

std::string Tc3Authorization(const SignedRequest& request, std::string_view secretId,
                             std::string_view secretKey, std::string_view service,
                             int64_t timestamp) {
  // The date of the scope is the timestamp's UTC date, whatever the local time zone.
  const std::string date = UtcDate(timestamp);
  // The scope's date comes from the same timestamp that is signed, so the two always agree.
  const std::string scope = date + "/" + std::string(service) + "/tc3_request";
  std::string signedHeaders;
  const std::string canonical = CanonicalRequest(request, /*lowerCaseValues=*/true, &signedHeaders);
  const std::string toSign =
      "TC3-HMAC-SHA256\n" + std::to_string(timestamp) + "\n" + scope + "\n" + Sha256Hex(canonical);
  // Key chain: "TC3"+secretKey signs the date, that result signs the service, and that signs
  // "tc3_request"; the final key signs toSign.
  const std::string secretDate = HmacSha256("TC3" + std::string(secretKey), date);
  const std::string secretService = HmacSha256(secretDate, service);
  const std::string secretSigning = HmacSha256(secretService, "tc3_request");
  return "TC3-HMAC-SHA256 Credential=" + std::string(secretId) + "/" + scope +
         ", SignedHeaders=" + signedHeaders +
         ", Signature=" + LowerHex(HmacSha256(secretSigning, toSign));
}

std::string VolcengineAuthorization(const SignedRequest& request, std::string_view accessKeyId,
                                    std::string_view secretAccessKey, std::string_view region,
                                    std::string_view service, std::string_view xDate) {
  // The date is the first 8 characters of X-Date, such as "20201103" from "20201103T104027Z", so
  // xDate must be in that compact form.
  const std::string date(xDate.substr(0, 8));
  const std::string scope =
      date + "/" + std::string(region) + "/" + std::string(service) + "/request";
  std::string signedHeaders;
  const std::string canonical =
      CanonicalRequest(request, /*lowerCaseValues=*/false, &signedHeaders);
  const std::string toSign =
      "HMAC-SHA256\n" + std::string(xDate) + "\n" + scope + "\n" + Sha256Hex(canonical);
  // Same chain without a prefix on the secret: date, region, service, then "request".
  const std::string kDate = HmacSha256(secretAccessKey, date);
  const std::string kRegion = HmacSha256(kDate, region);
  const std::string kService = HmacSha256(kRegion, service);
  const std::string kSigning = HmacSha256(kService, "request");
  return "HMAC-SHA256 Credential=" + std::string(accessKeyId) + "/" + scope +
         ", SignedHeaders=" + signedHeaders +
         ", Signature=" + LowerHex(HmacSha256(kSigning, toSign));
}

}  // namespace vostra::text
