// Service addresses, keys and limits from files/services.ini, and the file the program ships.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/TextCodec.h"
#include "web/ServiceConfig.h"
#include "tests/support/PluginHarness.h"

using namespace vostra;
using vostra::web::ServiceConfig;

// Reload reads files/services.ini inside the temporary folder; the values below exist only after
// it runs.
TEST(ServiceConfig, ReadsAddressesKeysAndLimitsAndRereadsOnReload) {
  test::TempProgramFolder folder;
  folder.WriteFile("files/services.ini",
                   "[TextTS]\n必应=http://127.0.0.1:8080/prefix//\n[keys]\nBingAppId=ABC\n"
                   "[network]\nTimeout=3\nConnectTimeout=0\n");
  ServiceConfig::Reload();
  // Trailing slashes are stripped from a base address: prefix// comes back as prefix.
  EXPECT_EQ(ServiceConfig::BaseUrl(u"TextTS", u"必应"), u"http://127.0.0.1:8080/prefix");
  // The section name matches regardless of case.
  EXPECT_EQ(ServiceConfig::BaseUrl(u"textts", u"必应"), u"http://127.0.0.1:8080/prefix");
  // An engine absent from its section gives an empty address, not an error.
  EXPECT_EQ(ServiceConfig::BaseUrl(u"TextTS", u"谷歌"), u"");
  EXPECT_EQ(ServiceConfig::Key(u"BingAppId", u"default"), u"ABC");
  EXPECT_EQ(ServiceConfig::Key(u"Missing", u"default"), u"default");
  EXPECT_EQ(ServiceConfig::Limits().totalTimeoutSec, 3);
  EXPECT_EQ(ServiceConfig::Limits().connectTimeoutSec, 10);  // not positive: the default
  // The body size limit is not set in the file and keeps its default, 8 << 20 = 8388608 bytes.
  EXPECT_EQ(web::CurrentLimits().maxBodyBytes, 8u << 20);

  // Rewriting the file changes nothing by itself: the old address is still returned until Reload.
  folder.WriteFile("files/services.ini", "[TextTS]\n必应=http://other\n");
  EXPECT_EQ(ServiceConfig::BaseUrl(u"TextTS", u"必应"), u"http://127.0.0.1:8080/prefix");
  ServiceConfig::Reload();
  EXPECT_EQ(ServiceConfig::BaseUrl(u"TextTS", u"必应"), u"http://other");
  // The new file has no [network] section, so the total timeout returns to its default of 20
  // rather than keeping the 3 read before.
  EXPECT_EQ(ServiceConfig::Limits().totalTimeoutSec, 20);
}

// Copies the shipped data/files/services.ini into a temporary folder and checks that every engine
// listed below has a usable base address in it.
TEST(ServiceConfig, ShippedFileNamesEveryEngine) {
  test::TempProgramFolder folder;
  std::filesystem::copy_file(std::filesystem::path(VOSTRA_SOURCE_DIR) / "data/files/services.ini",
                             folder.Path() / "files/services.ini");
  ServiceConfig::Reload();
  const struct {
    const char16_t* section;
    std::vector<std::u16string> engines;
  } sections[] = {
      {u"TextTS",
       {u"必应", u"谷歌", u"百度", u"Excite翻译", u"有道", u"爱上翻译网", u"Babylon",
        u"Worldlingo"}},
      {u"DictTS",
       {u"爱词霸", u"海词", u"百度", u"有道", u"文国词霸", u"英库", u"QQ词典", u"沪江小D",
        u"法语助手", u"BabyLon"}},
      {u"ExamTS", {u"有道", u"句酷", u"爱词霸", u"沪江小D", u"英库", u"海词", u"QQ例句"}},
  };
  for (const auto& section : sections) {
    for (const auto& engine : section.engines) {
      SCOPED_TRACE(ToUtf8(section.section) + " " + ToUtf8(engine));
      const std::u16string base = ServiceConfig::BaseUrl(section.section, engine);
      EXPECT_TRUE(base.starts_with(u"http://") || base.starts_with(u"https://")) << ToUtf8(base);
      EXPECT_EQ(base.find(u'/', base.find(u"//") + 2), std::u16string::npos) << ToUtf8(base);
    }
  }
  // The shipped keys are pinned exactly. The form key only has to be present, and the page key has
  // to start like an address.
  EXPECT_EQ(ServiceConfig::Key(u"BingAppId", u""), u"3C71D0E5A2B84F96C0D7E1A53B29F804C6E7D15A");
  EXPECT_EQ(ServiceConfig::Key(u"WorldlingoToken", u""),
            u"Rt7QmwLkPz3Xy8HbNc2VdJf5GsKa9WeUo4YiTl6MqBnD-");
  EXPECT_FALSE(ServiceConfig::Key(u"WorldlingoForm", u"").empty());
  EXPECT_TRUE(ServiceConfig::Key(u"WorldlingoPage", u"").starts_with(u"http"));
  // With the shipped file the timeouts are 20 and 10 seconds, the same values seen when no network
  // settings apply.
  EXPECT_EQ(ServiceConfig::Limits().totalTimeoutSec, 20);
  EXPECT_EQ(ServiceConfig::Limits().connectTimeoutSec, 10);
}
