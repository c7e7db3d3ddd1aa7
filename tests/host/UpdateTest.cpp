// The update check's pieces: version numbers, update.ini, downloads and the updater's signature.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <optional>
#include <thread>

#include "../support/FixtureServer.h"
#include "../support/TestSigner.h"
#include "HostTestSupport.h"
#include "common/TextCodec.h"
#include "host/core/Update.h"

namespace vostra::host::test {
namespace {

using vostra::test::FixtureServer;

TEST(VersionNumber, Cases) {
  struct Case {
    std::u16string version;
    int32_t number;
  } cases[] = {
      {u"1.0.0.9", 1000009}, {u"1.0.0.10", 1000010},
      {u"1.0.1.0", 1000100}, {u"1.0.0.100", 1000100},
      {u"1.2", 102},         {u"0.1.0.0", 10000},
      {u"0.0.0.0", 0},       {u"", 0},
      {u"x.2", 2},           {u"3", 3},
      {u"1..2", 10002},      {u"2.5.1.0", 2050100},
  };
  for (const auto& c : cases) EXPECT_EQ(VersionNumber(c.version), c.number) << ToUtf8(c.version);
}

TEST(VersionNumber, NewerOnlyWhenTheNumberIsGreater) {
  TSysCfg cfg;
  const struct {
    const char16_t* installed;
    const char16_t* offered;
    bool newer;
  } cases[] = {{u"1.0.0.9", u"1.0.0.10", true},
               {u"1.0.1.0", u"1.0.0.100", false},
               {u"1.2", u"0.1.0.0", true},
               {u"0.0.0.1", u"0.0.0.0", false},
               {u"1.0.0.1", u"1.0.0.1", false}};
  for (const auto& c : cases) {
    cfg.Ver = c.installed;
    cfg.UpdateInfo.NewVersion = c.offered;
    EXPECT_EQ(IsNewerVersion(cfg), c.newer) << ToUtf8(c.installed) << " " << ToUtf8(c.offered);
  }
}

TEST(UpdateIni, ReadsItsSectionWithDefaults) {
  HostFolder folder;
  folder.WriteFile("update.ini",
                   "[update]\nupdateurl=http://u/update.exe\nupdatedate=2026-01-01\n"
                   "updatesize=2MB\nbixushengji=1\nbeizhu=备注\nsignature=c2ln\n");
  TUpdateInfo info = ReadUpdateInfo(folder.Path() / "update.ini");
  EXPECT_EQ(info.NewVersion, u"0.0.0.0");
  EXPECT_EQ(info.DownloadUrl, u"http://u/update.exe");
  EXPECT_EQ(info.UpdateDate, u"2026-01-01");
  EXPECT_EQ(info.UpdateSize, u"2MB");
  EXPECT_TRUE(info.MustUpgrade);
  EXPECT_EQ(info.Note, u"备注");
  EXPECT_EQ(info.Signature, u"c2ln");
  folder.WriteFile("update.ini", "[update]\nversion=2.0.0.0\nbixushengji=yes\n");
  info = ReadUpdateInfo(folder.Path() / "update.ini");
  EXPECT_EQ(info.NewVersion, u"2.0.0.0");
  EXPECT_FALSE(info.MustUpgrade);
}

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.WriteFile("files/services.ini", "[network]\nTimeout=2\nConnectTimeout=1\n");
    web::ServiceConfig::Reload();
    server_.Serve("/update.ini", "[update]\nversion=9.9\n", "text/plain");
    server_.Serve("/missing", "not here", "text/plain", 404);
    server_.Any("/moved", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/update.ini");
    });
  }
  void TearDown() override { web::ServiceConfig::Reload(); }
  std::u16string Url(const std::string& path) { return FromUtf8(server_.Base() + path); }
  HostFolder folder_;
  FixtureServer server_;
};

TEST_F(DownloadTest, StoresTheBodyOrFailsWithAnEmptiedFile) {
  server_.Start();
  const auto file = folder_.Path() / "update.ini";
  EXPECT_EQ(DownloadFile(Url("/update.ini"), file), u"1");
  EXPECT_EQ(ReadBytes(file), "[update]\nversion=9.9\n");
  for (const char* path : {"/missing", "/moved"}) {
    folder_.WriteFile("update.ini", "old content");
    EXPECT_EQ(DownloadFile(Url(path), file), u"0") << path;
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(ReadBytes(file), "") << path;
  }
  const auto requests = server_.Requests();
  EXPECT_EQ(requests.back().path, "/moved");  // the redirect was not followed
  EXPECT_EQ(requests.back().method, "GET");
  EXPECT_EQ(DownloadFile(u"", file), u"0");
  EXPECT_EQ(DownloadFile(Url("/update.ini"), folder_.Path() / "no/such/folder/f"), u"0");
}

// The test key pair, with its texts as the update settings hold them.
class Signer {
 public:
  std::u16string PublicKey() const { return FromUtf8(key_.PublicKey()); }
  std::u16string Sign(const std::string& data) const { return FromUtf8(key_.Sign(data)); }

 private:
  vostra::test::TestSigner key_;
};

TEST(Signature, GoodMissingAndBad) {
  HostFolder folder;
  const std::string content = "#!/bin/sh\necho update\n";
  folder.WriteFile("update.exe", content);
  const auto file = folder.Path() / "update.exe";
  Signer signer, other;
  const std::u16string signature = signer.Sign(content);
  EXPECT_TRUE(VerifyFileSignature(file, signature, signer.PublicKey()));
  // Without padding and with line breaks, as base64 is often written.
  std::u16string loose = signature;
  while (loose.back() == u'=') loose.pop_back();
  loose.insert(20, u"\r\n");
  EXPECT_TRUE(VerifyFileSignature(file, loose, signer.PublicKey()));

  EXPECT_FALSE(VerifyFileSignature(file, u"", signer.PublicKey()));       // no signature
  EXPECT_FALSE(VerifyFileSignature(file, signature, u""));                // no key
  EXPECT_FALSE(VerifyFileSignature(file, signature, other.PublicKey()));  // another key
  EXPECT_FALSE(VerifyFileSignature(file, signer.Sign(content + " "), signer.PublicKey()));
  EXPECT_FALSE(VerifyFileSignature(file, u"!!not base64!!", signer.PublicKey()));
  EXPECT_FALSE(VerifyFileSignature(file, signature.substr(4), signer.PublicKey()));
  EXPECT_FALSE(VerifyFileSignature(folder.Path() / "none.exe", signature, signer.PublicKey()));
  folder.WriteFile("update.exe", content + "tampered");
  EXPECT_FALSE(VerifyFileSignature(file, signature, signer.PublicKey()));
}

// Small-order public keys. With any of them a trivial signature (R a small-order point, S = 0)
// passes the plain Ed25519 check for a good share of all files.
constexpr const char* kSmallOrderKeys[] = {
    "0000000000000000000000000000000000000000000000000000000000000000",  // all zero (order 4)
    "0000000000000000000000000000000000000000000000000000000000000080",  // order 4
    "0100000000000000000000000000000000000000000000000000000000000000",  // identity
    "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // order 2
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",  // order 8
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85",
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa",
    // Non-canonical encodings of the same points: sign bit on x = 0, y = p, y = p + 1.
    "0100000000000000000000000000000000000000000000000000000000000080",
    "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
    "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
    "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
};

std::string Unhex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

std::u16string Base64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  out.resize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                             reinterpret_cast<const unsigned char*>(bytes.data()),
                             static_cast<int>(bytes.size())));
  return FromUtf8(out);
}

// The plain Ed25519 check of OpenSSL, without the program's own key rules.
bool OpenSslAccepts(const std::string& key, const std::string& signature, const std::string& data) {
  EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.data()), key.size());
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  const bool ok =
      pkey && ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1 &&
      EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()),
                       signature.size(), reinterpret_cast<const unsigned char*>(data.data()),
                       data.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(pkey);
  return ok;
}

struct Forgery {
  std::string content;
  std::string signature;
};

// A variant of `content` with a trivial signature (R = identity or all-zero encoding, S = 0)
// that the plain check accepts under the key.
std::optional<Forgery> Forge(const std::string& key, const std::string& content) {
  for (const char r0 : {'\x01', '\x00'}) {
    std::string signature(64, '\0');
    signature[0] = r0;
    for (int i = 0; i < 256; ++i) {
      const std::string variant = content + "# " + std::to_string(i) + "\n";
      if (OpenSslAccepts(key, signature, variant)) return Forgery{variant, signature};
    }
  }
  return std::nullopt;
}

TEST(Signature, SmallOrderKeysCountAsNoKey) {
  HostFolder folder;
  const auto file = folder.Path() / "update.exe";
  for (const char* hex : kSmallOrderKeys) {
    SCOPED_TRACE(hex);
    const std::string key = Unhex(hex);
    const auto forgery = Forge(key, "#!/bin/sh\necho forged\n");
    ASSERT_TRUE(forgery);  // the key really lets a forged updater through the plain check
    folder.WriteFile("update.exe", forgery->content);
    EXPECT_FALSE(VerifyFileSignature(file, Base64(forgery->signature), Base64(key)));
  }
}

TEST_F(DownloadTest, UpdaterSignedForAnAllZeroKeyIsNotRun) {
  const auto forgery =
      Forge(std::string(32, '\0'), "#!/bin/sh\necho started > \"$VOSTRA_HOME/updater-ran\"\n");
  ASSERT_TRUE(forgery);
  server_.Serve("/update.exe", forgery->content, "application/octet-stream");
  server_.Start();
  TSysCfg cfg = folder_.Load();
  cfg.UpdateKey = u"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
  cfg.UpdateInfo.DownloadUrl = Url("/update.exe");
  cfg.UpdateInfo.Signature = Base64(forgery->signature);
  EXPECT_FALSE(RunUpdater(cfg));
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "update.exe"));
}

TEST_F(DownloadTest, UpdaterRunsOnlyWhenItsSignatureIsGood) {
  const std::string script = "#!/bin/sh\necho started > \"$VOSTRA_HOME/updater-ran\"\n";
  server_.Serve("/update.exe", script, "application/octet-stream");
  server_.Start();
  Signer signer;
  TSysCfg cfg = folder_.Load();
  cfg.UpdateKey = signer.PublicKey();
  cfg.UpdateInfo.DownloadUrl = Url("/update.exe");
  const auto marker = folder_.Path() / "updater-ran";

  cfg.UpdateInfo.Signature = signer.Sign(script + "x");
  EXPECT_FALSE(RunUpdater(cfg));
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "update.exe"));
  cfg.UpdateInfo.Signature = u"";
  EXPECT_FALSE(RunUpdater(cfg));

  cfg.UpdateInfo.Signature = signer.Sign(script);
  ASSERT_TRUE(RunUpdater(cfg));
  struct stat st {};
  ASSERT_EQ(stat((folder_.Path() / "update.exe").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  for (int i = 0; i < 200 && !std::filesystem::exists(marker); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(ReadBytes(marker), "started\n");

  cfg.UpdateInfo.DownloadUrl = Url("/missing");
  EXPECT_FALSE(RunUpdater(cfg));
}

}  // namespace
}  // namespace vostra::host::test
