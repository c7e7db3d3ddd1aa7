#include "host/core/Update.h"

#include <openssl/evp.h>
#include <spawn.h>
#include <sys/stat.h>

#include <array>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "common/ProfileFile.h"
#include "common/TextCodec.h"
#include "web/HttpClient.h"

extern char** environ;

namespace vostra::host {
namespace {

// Base64 (standard alphabet, padding optional, blanks ignored); nothing when malformed.
std::optional<std::string> DecodeBase64(std::u16string_view text) {
  std::string clean;
  for (char16_t c : text) {
    if (c <= u' ') continue;
    if (c > 0x7F) return std::nullopt;
    clean += static_cast<char>(c);
  }
  size_t padding = 0;
  while (!clean.empty() && clean.back() == '=') {
    clean.pop_back();
    ++padding;
  }
  if (padding > 2 || clean.size() % 4 == 1) return std::nullopt;
  const size_t missing = (4 - clean.size() % 4) % 4;
  clean.append(missing, '=');
  if (clean.empty()) return std::string();
  std::string out(clean.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(clean.data()),
                                static_cast<int>(clean.size()));
  if (n < 0) return std::nullopt;
  out.resize(static_cast<size_t>(n) - missing);
  return out;
}

std::optional<std::string> ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return buf.str();
}

// A public key of small order (one of the eight points whose multiples stay among themselves)
// makes the check vacuous: with such a key a signature of R = identity and S = 0 passes for a
// large share of all files. The encodings, without the x sign bit (bit 255), which the decoder
// accepts either way: y = 0 (the order-4 points), y = 1 (identity), y = p - 1 (order 2),
// y = p and y = p + 1 (non-canonical 0 and 1), and the y of the two pairs of order-8 points.
bool IsSmallOrderKey(std::string_view key) {
  static constexpr unsigned char kSmallOrderY[][32] = {
      {0x00},
      {0x01},
      {0xec, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
       0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
       0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
      {0xed, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
       0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
       0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
      {0xee, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
       0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
       0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
      {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4,
       0x89, 0xf2, 0xef, 0x98, 0xf0, 0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6,
       0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05},
      {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b,
       0x76, 0x0d, 0x10, 0x67, 0x0f, 0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39,
       0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a},
  };
  if (key.size() != 32) return false;
  std::array<unsigned char, 32> y;
  std::memcpy(y.data(), key.data(), y.size());
  y[31] &= 0x7f;
  for (const auto& small : kSmallOrderY)
    if (std::memcmp(y.data(), small, y.size()) == 0) return true;
  return false;
}

}  // namespace

std::u16string DownloadFile(const std::u16string& url, const std::filesystem::path& file,
                            RunControl* control) {
  if (url.empty()) return u"0";
  try {
    // The file exists (empty) before the request is made.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) return u"0";
    web::HttpSession session(control);
    web::HttpRequest request;
    request.url = ToUtf8(url);
    request.followRedirects = false;
    const web::HttpResponse response = session.Perform(request);
    // A redirect or an error status is a failed download.
    if (response.status < 200 || response.status >= 300) return u"0";
    out.write(response.body.data(), static_cast<std::streamsize>(response.body.size()));
    out.close();
    return out ? u"1" : u"0";
  } catch (const std::exception&) {
    return u"0";
  }
}

int32_t VersionNumber(std::u16string_view version) {
  // Wraps like 32-bit integer arithmetic for absurd versions.
  uint32_t n = 0;
  std::u16string_view rest = version;
  for (;;) {
    const size_t dot = rest.find(u'.');
    const auto part =
        static_cast<uint32_t>(static_cast<int32_t>(StrToIntDef(rest.substr(0, dot), 0)));
    n = n * 100u + part;
    if (dot == std::u16string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return static_cast<int32_t>(n);
}

bool IsNewerVersion(const TSysCfg& cfg) {
  return VersionNumber(cfg.Ver) < VersionNumber(cfg.UpdateInfo.NewVersion);
}

TUpdateInfo ReadUpdateInfo(const std::filesystem::path& updateIni) {
  ProfileFile ini(updateIni);
  ini.Load();
  TUpdateInfo info;
  info.NewVersion = ini.ReadString(u"update", u"version", u"0.0.0.0");
  info.DownloadUrl = ini.ReadString(u"update", u"updateurl", u"");
  info.UpdateDate = ini.ReadString(u"update", u"updatedate", u"");
  info.UpdateSize = ini.ReadString(u"update", u"updatesize", u"");
  info.MustUpgrade = ini.ReadString(u"update", u"bixushengji", u"") == u"1";
  info.Note = ini.ReadString(u"update", u"beizhu", u"");
  info.Signature = ini.ReadString(u"update", u"signature", u"");
  return info;
}

bool VerifyFileSignature(const std::filesystem::path& file, std::u16string_view signatureBase64,
                         std::u16string_view publicKeyBase64) {
  const auto key = DecodeBase64(publicKeyBase64);
  const auto signature = DecodeBase64(signatureBase64);
  if (!key || key->size() != 32 || !signature || signature->size() != 64) return false;
  // Such a key verifies forged signatures: it counts as no key at all.
  if (IsSmallOrderKey(*key)) return false;
  const auto data = ReadAll(file);
  if (!data) return false;

  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                  reinterpret_cast<const unsigned char*>(key->data()), key->size()),
      &EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!pkey || !ctx) return false;
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature->data()),
                          signature->size(), reinterpret_cast<const unsigned char*>(data->data()),
                          data->size()) == 1;
}

bool StartProgram(const std::filesystem::path& program) {
  std::string path = program.string();
  char* argv[] = {path.data(), nullptr};
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return false;
  // Its own session: it outlives the program that started it.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, path.c_str(), nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  return rc == 0;
}

bool RunUpdater(const TSysCfg& cfg, RunControl* control) {
  const auto file = cfg.DownloadFolder / "update.exe";
  if (DownloadFile(cfg.UpdateInfo.DownloadUrl, file, control) != u"1") return false;
  // Only a program signed with the configured key is ever run.
  if (!VerifyFileSignature(file, cfg.UpdateInfo.Signature, cfg.UpdateKey)) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    return false;
  }
  if (::chmod(file.c_str(), 0755) != 0) return false;
  return StartProgram(file);
}

}  // namespace vostra::host
