// The account record and its credential file, the login request and the judging of its reply.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "../support/FixtureServer.h"
#include "HostTestSupport.h"
#include "common/TextCodec.h"
#include "host/core/DESCrypt.h"
#include "host/core/Login.h"

namespace vostra::host::test {
namespace {

using vostra::test::FixtureServer;

// Every case starts from a config whose session name and id are both "old". A successful parse
// sets both fields, with the name left empty when the reply has no SessionName. A failed parse
// leaves the id untouched. The cases show the rules: keys match in any case; entries split only at
// colons; the first SessionId wins; the value is trimmed; a key keeps its leading blank, so ":
// SessionId" names no id.
TEST(ParseSession, Cases) {
  struct Case {
    std::u16string reply;
    bool ok;
    std::u16string name, id;
  } cases[] = {
      {u"SessionName=PHPSESSID:SessionId=abc123", true, u"PHPSESSID", u"abc123"},
      {u"sessionid= xyz \r\n", true, u"", u"xyz"},                    // no SessionName, trimmed
      {u"SessionId=a:SessionId=b:SESSIONNAME=n", true, u"n", u"a"},   // the first entry counts
      {u"SessionId=a SessionName=b", true, u"", u"a SessionName=b"},  // blanks do not split
      {u"SessionName=b SessionId=a", false, u"", u""},
      {u"SessionName=n", false, u"", u""},
      {u"SessionName=n:SessionId=   ", false, u"", u""},
      {u"SessionName=n: SessionId=a", false, u"", u""},  // the name is " SessionId"
      {u"error: wrong password", false, u"", u""},
      {u"", false, u"", u""},
      {u" \r\n", false, u"", u""},
  };
  for (const auto& c : cases) {
    TSysCfg cfg;
    cfg.SessionName = u"old";
    cfg.SessionId = u"old";
    EXPECT_EQ(ParseSession(c.reply, cfg), c.ok) << ToUtf8(c.reply);
    if (c.ok) {
      EXPECT_EQ(cfg.SessionName, c.name) << ToUtf8(c.reply);
      EXPECT_EQ(cfg.SessionId, c.id) << ToUtf8(c.reply);
    } else {
      // Only the id is checked on failure, since a refused reply must not replace the session the
      // config already holds.
      EXPECT_EQ(cfg.SessionId, u"old");
    }
  }
}

// Both %s are filled in order and percent-encoded from their UTF-8 bytes. 张 becomes %E5%BC%A0, a
// blank becomes %20, and & becomes %26, so the password cannot open a new query parameter. A
// template with %d in place of the two %s yields an empty URL.
TEST(LoginRequest, NameAndPasswordArePercentEncoded) {
  EXPECT_EQ(LoginRequestUrl(u"http://o/?do=login&user_name=%s&user_pw=%s", u"张三", u" a b&c"),
            u"http://o/?do=login&user_name=%E5%BC%A0%E4%B8%89&user_pw=%20a%20b%26c");
  EXPECT_EQ(LoginRequestUrl(u"http://o/?x=%d", u"a", u"b"), u"");
}

// services.ini is written before the settings load, so OrderServerRoot fixes the default login URL
// the tests expect. The credential file sits at the folder root, beside files/.
class CredentialFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.WriteFile("files/services.ini", "[host]\nOrderServerRoot=http://order.test\n");
    cfg_ = folder_.Load();
  }
  std::filesystem::path File() const { return folder_.Path() / "VostraDesk.Cfg"; }
  HostFolder folder_;
  TSysCfg cfg_;
};

// With no credential file the record still gets its path and the default URL (OrderServerRoot plus
// the login query). The user name and both flags are cleared, while the password is not touched.
// Loading never creates the file.
TEST_F(CredentialFileTest, MissingFileGivesDefaults) {
  TLoginCfg login;
  login.Password = u"kept";
  LoadLoginCfg(login, File(), cfg_);
  EXPECT_EQ(login.CfgFile, File());
  EXPECT_EQ(login.LoginUrl, u"http://order.test/?do=vostra_kehu_logina&user_name=%s&user_pw=%s");
  EXPECT_EQ(login.UserName, u"");
  EXPECT_EQ(login.Password, u"kept");  // nothing stored: the password keeps its value
  EXPECT_FALSE(login.RememberPassword);
  EXPECT_FALSE(login.AutoLogin);
  EXPECT_FALSE(std::filesystem::exists(File()));
}

// The file starts at mode 0644 with a custom logurl and an old user name. Saving keeps the logurl
// line and replaces lu. It tightens the mode and writes the password enciphered with the default
// key. The booleans are written as 1.
TEST_F(CredentialFileTest, SavedPasswordIsEncipheredAndOwnerOnly) {
  folder_.WriteFile("VostraDesk.Cfg", "[cfg]\nlogurl=http://custom/?u=%s&p=%s\nlu=old\n");
  std::filesystem::permissions(File(), std::filesystem::perms(0644));
  TLoginCfg login;
  LoadLoginCfg(login, File(), cfg_);
  login.UserName = u"张三";
  login.Password = u"p@ss 密码";
  login.RememberPassword = true;
  login.AutoLogin = true;
  ASSERT_TRUE(SaveLoginCfg(login, cfg_));

  struct stat st {};
  ASSERT_EQ(stat(File().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string text = ReadBytes(File());
  const std::string up = ToUtf8(EncryptStr(u"p@ss 密码", u"Kvint 1994.7.18"));
  EXPECT_EQ(text, "[cfg]\nlogurl=http://custom/?u=%s&p=%s\nlu=张三\nup=" + up + "\nmp=1\nal=1\n");
  // The plain password must appear nowhere in the written bytes.
  EXPECT_EQ(text.find("p@ss"), std::string::npos);

  // A fresh record loaded from the same file gets every field back, so the password is deciphered
  // with the same key it was enciphered with.
  TLoginCfg again;
  LoadLoginCfg(again, File(), cfg_);
  EXPECT_EQ(again.LoginUrl, u"http://custom/?u=%s&p=%s");
  EXPECT_EQ(again.UserName, u"张三");
  EXPECT_EQ(again.Password, u"p@ss 密码");
  EXPECT_TRUE(again.RememberPassword);
  EXPECT_TRUE(again.AutoLogin);
}

// RememberPassword is false by default, so up= is written empty even though Password holds a
// value. The file is still created owner-only.
TEST_F(CredentialFileTest, NotRememberedPasswordIsWrittenEmpty) {
  TLoginCfg login;
  login.CfgFile = File();
  login.UserName = u"u";
  login.Password = u"secret";
  ASSERT_TRUE(SaveLoginCfg(login, cfg_));
  EXPECT_EQ(ReadBytes(File()), "[cfg]\nlu=u\nup=\nmp=0\nal=0\n");
  struct stat st {};
  ASSERT_EQ(stat(File().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// CredentialKey in cnfg.ini takes the place of the default key once the settings are reloaded.
// When reading back, text that cannot be deciphered gives an empty password, and mp=yes is no
// integer, so it reads as false.
TEST_F(CredentialFileTest, KeyComesFromTheSettingsAndBadCipherTextReadsEmpty) {
  folder_.WriteFile("files/cnfg.ini", "[cfg]\nCredentialKey=another key\n");
  cfg_ = folder_.Load();
  TLoginCfg login;
  login.CfgFile = File();
  login.Password = u"pw";
  login.RememberPassword = true;
  ASSERT_TRUE(SaveLoginCfg(login, cfg_));
  EXPECT_NE(ReadBytes(File()).find(ToUtf8(EncryptStr(u"pw", u"another key"))), std::string::npos);

  folder_.WriteFile("VostraDesk.Cfg", "[cfg]\nup=ZZ\nmp=yes\nal=0\n");
  TLoginCfg broken;
  LoadLoginCfg(broken, File(), cfg_);
  EXPECT_EQ(broken.Password, u"");
  EXPECT_FALSE(broken.RememberPassword);  // not an integer
}

class PostLoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.WriteFile("files/services.ini", "[network]\nTimeout=1\nConnectTimeout=1\n");
    web::ServiceConfig::Reload();
  }
  void TearDown() override { web::ServiceConfig::Reload(); }
  HostFolder folder_;
  FixtureServer server_;
};

// The credentials go only in the query string. The POST has an empty form body with Content-Length
// 0, no-cache and a form content type. On success the error text, here "stale" at first, is
// cleared.
TEST_F(PostLoginTest, SendsAnEmptyFormPostWithoutCaching) {
  server_.Serve("/login", "SessionName=S:SessionId=1", "text/plain");
  server_.Start();
  std::u16string error = u"stale";
  const std::u16string reply =
      PostLogin(FromUtf8(server_.Base()) +
                    LoginRequestUrl(u"/login?user_name=%s&user_pw=%s", u"张三", u"a b"),
                &error);
  EXPECT_EQ(reply, u"SessionName=S:SessionId=1");
  EXPECT_EQ(error, u"");
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].Query("user_name"), "张三");
  EXPECT_EQ(requests[0].Query("user_pw"), "a b");
  EXPECT_EQ(requests[0].body, "");
  EXPECT_EQ(requests[0].Header("Content-Length"), "0");
  EXPECT_EQ(requests[0].Header("Cache-Control"), "no-cache");
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/x-www-form-urlencoded");
}

// The same reply text comes back whatever charset is declared. The body is read as UTF-8, as for
// /latin and /none. GB18030 bytes are read correctly whether they are declared gbk or not declared
// at all.
TEST_F(PostLoginTest, Utf8RepliesReadCorrectlyWhateverTheyDeclare) {
  server_.Serve("/latin", "SessionId=会话", "text/html; charset=ISO-8859-1");
  server_.Serve("/none", "SessionId=会话", "text/html");
  server_.Serve("/gbk", ToGb18030(u"SessionId=会话"), "text/html; charset=gbk");
  server_.Serve("/ansi", ToGb18030(u"SessionId=会话"), "text/html");
  server_.Start();
  for (const char* path : {"/latin", "/none", "/gbk", "/ansi"})
    EXPECT_EQ(PostLogin(FromUtf8(server_.Base() + path)), u"SessionId=会话") << path;
}

// A 500 status and a refused connection (port 1) both give the network-failure message with a
// detail in parentheses. A 302 gives some non-empty error. A reply slower than the timeout gives
// the timeout message.
TEST_F(PostLoginTest, FailuresGiveAnEmptyReplyAndAClassifiedError) {
  server_.Serve("/error", "SessionId=1", "text/plain", 500);
  server_.Serve("/moved", "SessionId=1", "text/plain", 302);
  server_.Serve("/blank", "", "text/plain");
  // The handler sleeps 1500 ms, longer than the one-second timeout set in SetUp, so the client
  // gives up before any reply.
  server_.Raw().Post("/silent", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    res.set_content("SessionId=late", "text/plain");
  });
  server_.Start();
  std::u16string error;
  EXPECT_EQ(PostLogin(FromUtf8(server_.Base() + "/error"), &error), u"");
  EXPECT_TRUE(error.starts_with(u"网络访问失败，请稍后重试(")) << ToUtf8(error);
  EXPECT_EQ(PostLogin(FromUtf8(server_.Base() + "/moved"), &error), u"");
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(PostLogin(u"http://127.0.0.1:1/login", &error), u"");
  EXPECT_TRUE(error.starts_with(u"网络访问失败，请稍后重试(")) << ToUtf8(error);
  EXPECT_EQ(PostLogin(FromUtf8(server_.Base() + "/silent"), &error), u"");
  EXPECT_TRUE(error.starts_with(u"连接超时，请稍后重试(")) << ToUtf8(error);
  EXPECT_TRUE(error.ends_with(u")"));

  // An empty answer is a refused login, not a failed request.
  EXPECT_EQ(PostLogin(FromUtf8(server_.Base() + "/blank"), &error), u"");
  EXPECT_EQ(error, u"");
}

}  // namespace
}  // namespace vostra::host::test
