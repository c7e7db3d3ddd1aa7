// The settings service: writes reach the files and tell the observers, unreadable files are left
// alone, and the proxy's credentials live with the keys.
#include "host/core/Settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "../support/FixtureServer.h"
#include "HostTestSupport.h"
#include "common/TextCodec.h"
#include "host/core/Update.h"

namespace vostra::host::test {
namespace {

using vostra::test::FixtureServer;

mode_t ModeOf(const std::filesystem::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

TEST(SplitProxyCredentials, Cases) {
  const struct {
    std::u16string proxy, address, user, password;
    bool split;
  } cases[] = {
      {u"http://u:p@127.0.0.1:3128", u"http://127.0.0.1:3128", u"u", u"p", true},
      {u"socks5h://name@proxy.lan", u"socks5h://proxy.lan", u"name", u"", true},
      {u"http://u%40corp:p%3Ax@h:8080/", u"http://h:8080/", u"u@corp", u"p:x", true},
      {u"http://u:p@w@h:1", u"http://h:1", u"u", u"p@w", true},  // the last "@" ends them
      {u"http://h:1/a@b", u"", u"", u"", false},                 // an "@" of the path
      {u"http://127.0.0.1:3128", u"", u"", u"", false},
      {u"", u"", u"", u"", false},
  };
  for (const auto& c : cases) {
    std::u16string address, user, password;
    EXPECT_EQ(SplitProxyCredentials(c.proxy, address, user, password), c.split) << ToUtf8(c.proxy);
    if (!c.split) continue;
    EXPECT_EQ(address, c.address) << ToUtf8(c.proxy);
    EXPECT_EQ(user, c.user) << ToUtf8(c.proxy);
    EXPECT_EQ(password, c.password) << ToUtf8(c.proxy);
  }
}

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixtures are local: no proxy of the environment's stands between.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY"}) unsetenv(name);
    folder_.WriteFile("files/cnfg.ini", "[cfg]\nlangsrc=1033\nlangtar=2052\n[DictTS]\n海词=1\n");
    folder_.WriteFile("files/services.ini", "[TextTS]\nWeb=http://a\n[network]\nTimeout=20\n");
    folder_.Load();
    changes_ =
        Settings::Instance().Subscribe([this](unsigned changes) { told_.push_back(changes); });
  }
  std::string Read(const std::string& relative) { return ReadBytes(folder_.Path() / relative); }

  HostFolder folder_;
  Settings::Subscription changes_;
  std::vector<unsigned> told_;
};

// Each write changes its file in place (other lines kept), the copy in memory and the record,
// and says which file changed; a batch says it once.
TEST_F(SettingsTest, WritesReachTheFilesTheRecordAndTheObservers) {
  Settings& settings = Settings::Instance();
  ASSERT_TRUE(settings.SaveChoices([](TSysCfg& cfg) {
    cfg.LangSrc = 2052;
    cfg.LangTar = 1041;
  }));
  EXPECT_EQ(SysCfg.LangTar, 1041);
  EXPECT_EQ(Read("files/cnfg.ini"), "[cfg]\nlangsrc=2052\nlangtar=1041\n[DictTS]\n海词=1\n");

  ASSERT_TRUE(settings.EditProgramFile(
      [](ProfileFile& ini) { ini.WriteString(u"url", u"Update", u"http://u/update.ini"); }));
  EXPECT_EQ(SysCfg.UpdateUrl, u"http://u/update.ini");
  EXPECT_EQ(settings.ProgramFile()->ReadString(u"url", u"Update"), u"http://u/update.ini");

  ASSERT_TRUE(settings.SetServiceAddress(u"host", u"OrderServerRoot", u" http://order "));
  EXPECT_EQ(settings.ServicesFile()->ReadString(u"host", u"OrderServerRoot"), u"http://order");
  EXPECT_EQ(SysCfg.RegistryUrl, u"http://order/?do=vostra_kehu_register&return_url=");
  EXPECT_EQ(told_, (std::vector<unsigned>{Settings::kProgramFile, Settings::kProgramFile,
                                          Settings::kServicesFile}));

  told_.clear();
  {
    Settings::Batch batch(settings);
    ASSERT_TRUE(settings.SaveKeys({{u"DeepL", u"key", u"k"}}));
    ASSERT_TRUE(settings.SetServiceAddress(u"TextTS", u"Web", u"http://b"));
    EXPECT_TRUE(told_.empty());
  }
  EXPECT_EQ(told_, (std::vector<unsigned>{Settings::kKeysFile | Settings::kServicesFile}));
  EXPECT_EQ(
      Read("files/services.ini"),
      "[TextTS]\nWeb=http://b\n[network]\nTimeout=20\n[host]\nOrderServerRoot=http://order\n");
  EXPECT_EQ(ModeOf(folder_.Path() / "files/keys.ini"), 0600u);

  // A subscription that has ended hears nothing more.
  changes_ = {};
  ASSERT_TRUE(settings.SetServiceAddress(u"TextTS", u"Web", u"http://c"));
  EXPECT_EQ(told_.size(), 1u);
}

// A file that exists but cannot be read is never written over, and nobody is told of a change.
TEST_F(SettingsTest, AnUnreadableFileIsLeftAlone) {
  Settings& settings = Settings::Instance();
  const auto services = folder_.Path() / "files/services.ini";
  std::filesystem::remove(services);
  std::filesystem::create_directory(services);
  settings.Reload();
  told_.clear();
  std::string error;
  EXPECT_FALSE(settings.SetServiceAddress(u"TextTS", u"Web", u"http://b", &error));
  EXPECT_NE(error, "");
  EXPECT_TRUE(std::filesystem::is_directory(services));
  EXPECT_TRUE(told_.empty());
}

// The proxy's credentials go to keys.ini (owner-only), never to services.ini; a proxy that an
// older services.ini gives with its credentials keeps working, and they move on the next save.
TEST_F(SettingsTest, TheProxysCredentialsLiveWithTheKeys) {
  FixtureServer proxy;
  proxy.Any(".*", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("[update]\nversion=1.0\n", "text/plain");
  });
  proxy.Start();
  const auto download = [&] {
    return DownloadFile(u"http://127.0.0.1:1/update.ini", folder_.Path() / "update.ini");
  };
  // "user:pa@ss" in Basic form.
  const std::string expected = "Basic dXNlcjpwYUBzcw==";
  const std::string oldProxy = "http://user:pa%40ss@127.0.0.1:" + std::to_string(proxy.Port());
  folder_.WriteFile("files/services.ini", "[network]\nProxy=" + oldProxy + "\nTimeout=20\n");
  Settings& settings = Settings::Instance();
  settings.Reload();

  ASSERT_EQ(download(), u"1");
  EXPECT_EQ(proxy.Requests().back().Header("Proxy-Authorization"), expected);
  NetworkSettings network = settings.Network();
  EXPECT_EQ(network.proxy, FromUtf8("http://127.0.0.1:" + std::to_string(proxy.Port())));
  EXPECT_EQ(network.proxyUser, u"user");
  EXPECT_EQ(network.proxyPassword, u"pa@ss");

  // The next save, of the time limit alone, moves them.
  network.timeoutSec = 30;
  ASSERT_TRUE(settings.SaveNetwork(network));
  const std::string services = Read("files/services.ini");
  EXPECT_EQ(services, "[network]\nProxy=" + ToUtf8(network.proxy) + "\nTimeout=30\n");
  EXPECT_EQ(Read("files/keys.ini"), "[network]\nProxyUser=user\nProxyPassword=pa@ss\n");
  EXPECT_EQ(ModeOf(folder_.Path() / "files/keys.ini"), 0600u);
  ASSERT_EQ(download(), u"1");
  EXPECT_EQ(proxy.Requests().back().Header("Proxy-Authorization"), expected);

  // Credentials typed into the address are taken out of it as well; none at all: none sent.
  network.proxy = FromUtf8("http://other:secret@127.0.0.1:" + std::to_string(proxy.Port()));
  network.proxyUser.clear();
  network.proxyPassword.clear();
  ASSERT_TRUE(settings.SaveNetwork(network));
  EXPECT_EQ(Read("files/services.ini").find("secret"), std::string::npos);
  EXPECT_EQ(settings.Network().proxyUser, u"other");
  network = settings.Network();
  network.proxyUser.clear();
  network.proxyPassword.clear();
  ASSERT_TRUE(settings.SaveNetwork(network));
  ASSERT_EQ(download(), u"1");
  EXPECT_EQ(proxy.Requests().back().Header("Proxy-Authorization"), "");
}

}  // namespace
}  // namespace vostra::host::test
