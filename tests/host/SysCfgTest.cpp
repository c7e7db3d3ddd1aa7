// The settings store on real files: defaults, reading rules, what is written back, UI.Dat.
#include <gtest/gtest.h>

#include <functional>

#include "HostTestSupport.h"
#include "common/TextCodec.h"

namespace vostra::host::test {
namespace {

class SysCfgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.WriteFile("files/services.ini",
                      "[host]\nSiteRoot=http://site.test/\nOrderServerRoot=http://order.test\n");
  }
  HostFolder folder_;
};

TEST_F(SysCfgTest, MissingFileGivesDefaultsAndSaveWritesTheDirection) {
  const TSysCfg cfg = folder_.Load();
  const std::string f = folder_.Folder();
  EXPECT_EQ(cfg.Ver, u"0.0.0.1");
  EXPECT_EQ(cfg.LangSrc, 1033);
  EXPECT_EQ(cfg.LangTar, 2052);
  EXPECT_EQ(cfg.TreeWidth, 121);
  EXPECT_TRUE(cfg.DictSwitches.empty() && cfg.TextSwitches.empty() && cfg.ExamSwitches.empty());
  EXPECT_EQ(cfg.SettingsPath, folder_.Path() / "files/cnfg.ini");
  EXPECT_EQ(cfg.ModelFile, folder_.Path() / "files/model.html");
  EXPECT_EQ(cfg.ResultFile0, folder_.Path() / "result0.html");
  EXPECT_EQ(cfg.ResultFile1, folder_.Path() / "result1.html");
  EXPECT_EQ(cfg.DictHistoryFile, folder_.Path() / "files/DictHis.dat");
  EXPECT_EQ(cfg.ExamHistoryFile, folder_.Path() / "files/ExamHis.dat");
  EXPECT_EQ(cfg.TextHistoryFile, folder_.Path() / "files/TSHis.dat");

  const std::u16string client = u"http://site.test/vostratranslate/client.php?active=";
  const std::u16string tail = u"&user=%s&pwd=%s&ver=%s";
  EXPECT_EQ(cfg.DictWelcomeUrl, client + u"DictWelcome" + tail);
  EXPECT_EQ(cfg.ExamWelcomeUrl, client + u"ExamWelcome" + tail);
  EXPECT_EQ(cfg.TranWelcomeUrl, client + u"TranWelcome" + tail);
  EXPECT_EQ(cfg.PassWelcomeUrl, client + u"PassWelcome" + tail);
  EXPECT_EQ(cfg.ManualTranslateUrl, client + u"expert" + tail);
  EXPECT_EQ(cfg.LoginAdUrl, client + u"loginad" + tail);
  EXPECT_EQ(cfg.HelpUrl, client + u"help" + tail);
  EXPECT_EQ(cfg.RegistryUrl, u"http://order.test/?do=vostra_kehu_register&return_url=");
  EXPECT_EQ(cfg.UpdateUrl, u"");
  EXPECT_EQ(cfg.CredentialKey, u"Kvint 1994.7.18");
  EXPECT_EQ(cfg.UpdateKey, u"");

  ASSERT_TRUE(SaveSysCfg(cfg));
  EXPECT_EQ(ReadBytes(cfg.SettingsPath), "[cfg]\nlangsrc=1033\nlangtar=2052\n");
}

TEST_F(SysCfgTest, ReadsValuesWithTheirRules) {
  folder_.WriteFile("files/cnfg.ini",
                    "[CFG]\n"
                    "Ver=1.2.3.4\n"
                    "langsrc=0x412\n"  // hexadecimal with 0x
                    "langtar=zh\n"     // not a number: default
                    "CredentialKey=other key\n"
                    "UpdateKey=AAAA\n"
                    "[DictTS]\n金山词霸=1\nBabylon=2\n海词=yes\n"
                    "[TextTS]\n必应=1\n"
                    "[url]\n"
                    "Help=help/index.htm\n"
                    "DictWelcome=https://secure.test/d?u=%s\n"
                    "ExamWelcome=local/exam.htm?u=%s\n"
                    "TranWelcome=http://plain.test/t\n"
                    "registry=reg.htm\n"
                    "Update=http://up.test/update.ini\n"
                    "[setup]\nTreeWidth=200\n");
  const TSysCfg cfg = folder_.Load();
  const std::u16string f = FromUtf8(folder_.Folder());
  EXPECT_EQ(cfg.Ver, u"1.2.3.4");
  EXPECT_EQ(cfg.LangSrc, 1042);
  EXPECT_EQ(cfg.LangTar, 2052);
  EXPECT_EQ(cfg.CredentialKey, u"other key");
  EXPECT_EQ(cfg.UpdateKey, u"AAAA");
  EXPECT_EQ(cfg.DictSwitches,
            (std::vector<std::u16string>{u"金山词霸=1", u"Babylon=2", u"海词=yes"}));
  EXPECT_EQ(cfg.TextSwitches, (std::vector<std::u16string>{u"必应=1"}));
  EXPECT_TRUE(cfg.ExamSwitches.empty());
  // The local-file rule: values without a web address are files of the program folder.
  EXPECT_EQ(cfg.HelpUrl, u"file://" + f + u"/help/index.htm");
  EXPECT_EQ(cfg.ExamWelcomeUrl, u"file://" + f + u"/local/exam.htm?u=%s");
  EXPECT_EQ(cfg.DictWelcomeUrl, u"https://secure.test/d?u=%s");
  EXPECT_EQ(cfg.TranWelcomeUrl, u"http://plain.test/t");
  // Neither registry nor Update follows the rule.
  EXPECT_EQ(cfg.RegistryUrl, u"reg.htm");
  EXPECT_EQ(cfg.UpdateUrl, u"http://up.test/update.ini");
  EXPECT_EQ(cfg.TreeWidth, 200);
}

TEST_F(SysCfgTest, SaveChangesOnlyDirectionAndSwitchValuesInPlace) {
  const std::string original =
      "; shipped settings\r\n"
      "[cfg]\r\nver=1.0\r\nlangsrc=1033\r\nfoo=bar\r\n"
      "[DictTS]\r\nA=1\r\nB=2\r\nC=0\r\n"
      "[url]\r\nHelp=help.htm\r\n"
      "[ExamTS]\r\nX=1\r\n";
  folder_.WriteFile("files/cnfg.ini", original);
  TSysCfg cfg = folder_.Load();
  cfg.LangSrc = 2052;
  cfg.LangTar = 1041;
  SetSwitch(cfg.DictSwitches[0], false);
  SetSwitch(cfg.DictSwitches[1], SwitchOn(cfg.DictSwitches[1]));  // "2" is off
  SetSwitch(cfg.ExamSwitches[0], true);
  ASSERT_TRUE(SaveSysCfg(cfg));
  EXPECT_EQ(ReadBytes(cfg.SettingsPath),
            "; shipped settings\r\n"
            "[cfg]\r\nver=1.0\r\nlangsrc=2052\r\nfoo=bar\r\nlangtar=1041\r\n"
            "[DictTS]\r\nA=0\r\nB=0\r\nC=0\r\n"
            "[url]\r\nHelp=help.htm\r\n"
            "[ExamTS]\r\nX=1\r\n");
}

TEST_F(SysCfgTest, SaveKeepsTheFirstOfDuplicateSwitches) {
  folder_.WriteFile("files/cnfg.ini", "[DictTS]\nA=1\nB=1\na=0\n");
  TSysCfg cfg = folder_.Load();
  ASSERT_TRUE(SaveSysCfg(cfg));
  EXPECT_EQ(ReadBytes(cfg.SettingsPath),
            "[DictTS]\nA=1\nB=1\na=0\n[cfg]\nlangsrc=1033\nlangtar=2052\n");
}

TEST_F(SysCfgTest, ChineseSwitchNamesSurviveAUtf16File) {
  const std::u16string text = u"[TextTS]\r\n必应=1\r\n谷歌=0\r\n";
  for (const bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "UTF-16BE" : "UTF-16LE");
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t c : text) {
      const char low = static_cast<char>(c & 0xFF), high = static_cast<char>(c >> 8);
      bytes += bigEndian ? high : low;
      bytes += bigEndian ? low : high;
    }
    folder_.WriteFile("files/cnfg.ini", bytes);
    TSysCfg cfg = folder_.Load();
    EXPECT_TRUE(cfg.SettingsError.empty());
    ASSERT_EQ(cfg.TextSwitches, (std::vector<std::u16string>{u"必应=1", u"谷歌=0"}));
    SetSwitch(cfg.TextSwitches[1], true);
    ASSERT_TRUE(SaveSysCfg(cfg));
    EXPECT_EQ(folder_.Load().TextSwitches, (std::vector<std::u16string>{u"必应=1", u"谷歌=1"}));
    EXPECT_EQ(ReadBytes(cfg.SettingsPath).substr(0, 2), bytes.substr(0, 2));
  }
}

// Settings that could not be read are never replaced by the defaults that stand in for them,
// not even once the file has become readable again.
TEST_F(SysCfgTest, AnUnreadableSettingsFileIsNeverWrittenOver) {
  const auto file = folder_.Path() / "files/cnfg.ini";
  std::filesystem::create_directory(file);  // exists, cannot be read as a file
  TSysCfg cfg = folder_.Load();
  EXPECT_EQ(cfg.SettingsError, u"not a regular file");
  EXPECT_EQ(cfg.LangSrc, 1033);
  EXPECT_FALSE(SaveSysCfg(cfg));
  EXPECT_TRUE(std::filesystem::is_directory(file));

  std::filesystem::remove(file);
  folder_.WriteFile("files/cnfg.ini",
                    "[cfg]\nlangsrc=2052\nlangtar=1041\n[setup]\nTreeWidth=200\n");
  EXPECT_FALSE(SaveSysCfg(cfg));
  EXPECT_EQ(ReadBytes(file), "[cfg]\nlangsrc=2052\nlangtar=1041\n[setup]\nTreeWidth=200\n");
}

TEST_F(SysCfgTest, UITextFallsBackToTheBuiltInTextAndAddsMissingKeys) {
  folder_.WriteFile("UI.Dat", "[fLogin]\nbtnUnLogin_Caption=离线\nbtnLogin_hint=\n");
  EXPECT_EQ(UIText(u"fLogin", u"btnUnLogin", u"Caption", u"离线使用"), u"离线");
  EXPECT_EQ(UIText(u"fLogin", u"btnLogin", u"hint", u"登录"), u"登录");  // empty value
  EXPECT_EQ(UIText(u"", u"application", u"Title", u"标题"), u"标题");    // missing key
  const std::string after = ReadBytes(folder_.Path() / "UI.Dat");
  EXPECT_EQ(after, "[fLogin]\nbtnUnLogin_Caption=离线\nbtnLogin_hint=\n[]\napplication_Title=\n");
  // The next lookup finds the key and leaves the file as it is.
  EXPECT_EQ(UIText(u"", u"application", u"Title", u"标题"), u"标题");
  EXPECT_EQ(ReadBytes(folder_.Path() / "UI.Dat"), after);
}

TEST_F(SysCfgTest, MissingOrEmptyUIDatGivesTheBuiltInTexts) {
  EXPECT_EQ(UIText(u"WebTSMainFrm", u"TrayIcon", u"Hint", u"提示文字"), u"提示文字");
  EXPECT_EQ(ReadBytes(folder_.Path() / "UI.Dat"), "[WebTSMainFrm]\nTrayIcon_Hint=\n");
  folder_.WriteFile("UI.Dat", "");
  EXPECT_EQ(UIText(u"fLogin", u"btnUnLogin", u"Caption", u"离线使用"), u"离线使用");
  EXPECT_EQ(ReadBytes(folder_.Path() / "UI.Dat"), "[fLogin]\nbtnUnLogin_Caption=\n");
}

// A UI.Dat that is there but cannot be read gives the built-in texts and is not written.
TEST_F(SysCfgTest, UnreadableUIDatIsLeftAsItIs) {
  const auto file = folder_.Path() / "UI.Dat";
  const auto target = folder_.Path() / "texts/UI.Dat";
  const struct {
    const char* what;
    std::function<void()> make;
    std::function<bool()> unchanged;
  } cases[] = {
      {"link to a missing file", [&] { std::filesystem::create_symlink(target, file); },
       [&] { return std::filesystem::is_symlink(file) && !std::filesystem::exists(target); }},
      {"folder", [&] { std::filesystem::create_directory(file); },
       [&] { return std::filesystem::is_directory(file) && std::filesystem::is_empty(file); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(file);
    std::filesystem::create_directories(target.parent_path());
    c.make();
    EXPECT_EQ(UIText(u"fLogin", u"btnUnLogin", u"Caption", u"离线使用"), u"离线使用");
    EXPECT_TRUE(c.unchanged());
  }
}

TEST(LanguageTable, IndexOfIds) {
  EXPECT_EQ(LangIndex(2052), 0);
  EXPECT_EQ(LangIndex(1033), 1);
  EXPECT_EQ(LangIndex(1041), 2);
  EXPECT_EQ(LangIndex(1042), 3);
  EXPECT_EQ(LangIndex(0), -1);
  EXPECT_EQ(LangIndex(1036), -1);
  EXPECT_EQ(LangNames[LangIndex(1033)], u"英文");
}

TEST(AddressTemplates, FillOnlyPercentSAndDoubledPercent) {
  struct Case {
    std::u16string tmpl;
    std::optional<std::u16string> filled;
  } cases[] = {
      {u"u=%s&p=%s&v=%s", u"u=A&p=B&v=C"},
      {u"100%%/%s", u"100%/A"},
      {u"no placeholders", u"no placeholders"},
      {u"%s%s%s%s", std::nullopt},  // more placeholders than values
      {u"50% off %s", std::nullopt},
      {u"%d", std::nullopt},
      {u"ends with %", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatTemplate(c.tmpl, {u"A", u"B", u"C"}), c.filled) << ToUtf8(c.tmpl);
}

TEST(AddressTemplates, PageUrlEncodesNameAndPassword) {
  EXPECT_EQ(PageUrl(u"http://s/?user=%s&pwd=%s&ver=%s", u"张 三", u"p&w d#", u"1.0.0.1"),
            u"http://s/?user=%E5%BC%A0%20%E4%B8%89&pwd=p%26w%20d%23&ver=1.0.0.1");
  EXPECT_EQ(PageUrl(u"http://s/?user=%s&pwd=%s&ver=%s", u"", u"", u"2"),
            u"http://s/?user=&pwd=&ver=2");
  EXPECT_EQ(PageUrl(u"http://s/?a=5%", u"x", u"y", u"z"), u"");
}

TEST(Integers, StrToIntDef) {
  struct Case {
    std::u16string text;
    long long value;
  } cases[] = {{u"1033", 1033},     {u"-5", -5},
               {u"+7", 7},          {u"0x409", 1033},
               {u"0X1f", 31},       {u"$10", 16},
               {u"010", 10},        {u" 12", 12},
               {u"12 ", 99},        {u"", 99},
               {u"abc", 99},        {u"1.5", 99},
               {u"0x", 99},         {u"2147483647", 2147483647},
               {u"2147483648", 99}, {u"0xFFFFFFFF", -1 /* 32-bit two's complement */}};
  for (const auto& c : cases) EXPECT_EQ(StrToIntDef(c.text, 99), c.value) << ToUtf8(c.text);
}

}  // namespace
}  // namespace vostra::host::test
