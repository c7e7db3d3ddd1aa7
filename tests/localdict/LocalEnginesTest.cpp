// The two dictionary engines that need no web service, through the dictionary library as the
// host uses it: 本地词典 on dictionary files of the settings' folders, DICT服务器 on a server
// speaking the dictionary protocol.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../support/PluginHarness.h"
#include "LocalDictTestSupport.h"
#include "MdictWriter.h"
#include "plugin-runtime/ResultJson.h"

namespace vostra::test {
namespace {

using nlohmann::json;

class LocalEngines : public ::testing::Test {
 protected:
  // Function-local static, so the library is loaded once and shared by every test in the process.
  // Each test must therefore call Settings before Lookup, so that the previous test's
  // configuration is replaced.
  static PluginLibrary& Lib() {
    static PluginLibrary lib(VOSTRA_APP_DIR "/libLexFetch.so");
    return lib;
  }
  // Writes both ini files and then calls UpdateConfig so the library rereads them. Both engines
  // are switched on under [DictTS]. The folder lines go under [LocalDicts], and the server lines
  // under [DictTS] of services.ini with timeouts of 2.
  void Settings(const std::string& localDicts, const std::string& services = "") {
    folder_.WriteFile("files/cnfg.ini",
                      "[DictTS]\n本地词典=1\nDICT服务器=1\n[LocalDicts]\n" + localDicts);
    folder_.WriteFile("files/services.ini",
                      "[network]\nTimeout=2\nConnectTimeout=2\n[DictTS]\n" + services);
    Lib().UpdateConfig();
  }
  // The document and the outcome of one engine's lookup.
  std::pair<json, json> Lookup(const std::string& engine, const std::string& word) {
    // A fresh Collector for each call keeps the documents of earlier lookups out of this one.
    Collector collector;
    collector.TranslateEx(Lib(), FromUtf8(word), 1033, 2052, FromUtf8(engine));
    // Waits for the one result document and then for the library to report completion, so the
    // outcome report read below is final.
    EXPECT_TRUE(collector.WaitResults(1));
    EXPECT_TRUE(WaitCompleted(Lib()));
    Lib().Cancel();  // a delivery still in progress is done once it returns
    // Only the first delivered document is parsed, converted back to UTF-8 first.
    const json document = json::parse(ToUtf8(collector.Results().at(0)));
    // Asked by name, an engine replaces only its own entry of the report.
    for (const json& entry : json::parse(ToUtf8(Lib().getRunOutcomes())))
      if (entry["EngineName"] == engine) return {document, entry};
    // Reached only when the report has no entry with this engine's name. The test fails, but the
    // document is still returned with a null outcome so the caller's checks can run.
    ADD_FAILURE() << "no outcome for " << engine;
    return {document, json()};
  }

  // Both are members of a fixture that gtest builds anew for each test, so every test writes into
  // folders of its own.
  TempProgramFolder folder_;
  TempDir dicts_;
};

// Folder2 is the parent of a, b and c, so a can be reached through both folders, yet the expected
// answer lists Little English once. c matches the word but is named in Disabled, so it must not
// appear.
TEST_F(LocalEngines, EveryDictionaryWithTheWordGivesAnEntry) {
  WriteStarDict(dicts_ / "a", "english", "Little English",
                {{"hello", "a greeting\nused on meeting"}, {"world", "the earth"}});
  WriteStarDict(dicts_ / "b", "more", "More Words", {{"Hello", "interjection"}});
  WriteStarDict(dicts_ / "c", "off", "Switched Off", {{"hello", "never shown"}});
  // With StandardFolders=0 the expected answer contains only dictionaries from the folders listed
  // here.
  Settings("StandardFolders=0\nFolder1=" + (dicts_ / "a").string() +
           "\nFolder2=" + dicts_.Path().string() + "\nDisabled=Switched Off\n");

  auto [document, outcome] = Lookup("本地词典", "hello");
  EXPECT_EQ(outcome["Outcome"], "answered");
  EXPECT_EQ(document["Successed"], 1);
  // The folder named first comes first; the other letter case is found too.
  EXPECT_EQ(
      document["result"],
      json::parse(
          R"([{"Cixing":"Little English","Explain":["【Little English】","a greeting","used on meeting"]},
                            {"Cixing":"More Words","Explain":["【More Words】","interjection"]}])"));

  // A word no dictionary has still yields a result document, with Successed 0 and the outcome
  // not-found.
  std::tie(document, outcome) = Lookup("本地词典", "qzxvw");
  EXPECT_EQ(outcome["Outcome"], "not-found");
  EXPECT_EQ(document["Successed"], 0);
}

// An MDict dictionary beside StarDict: its resources as files in the answer; a word in the other
// Chinese script and an inflected word through the system's Hunspell data, each said.
TEST_F(LocalEngines, MdictAnswersWithItsResourcesAndOtherFormsAreSaid) {
  MdictWriterOptions o;
  o.title = "学习词典";
  // The article refers to one picture and one sound; the .mdd written next holds both under
  // backslash-rooted keys.
  WriteFile(dicts_ / "learn.mdx",
            WriteMdict({{"hello", "<img src=\"hi.png\">hello <a href=\"sound://hello.mp3\">♪</a>"},
                        {"study", "to learn"},
                        {"头发", "hair"}},
                       o));
  o.resources = true;
  WriteFile(dicts_ / "learn.mdd",
            WriteMdict({{"\\hi.png", "PNG picture"}, {"\\hello.mp3", "ID3 sound"}}, o));
  WriteStarDict(dicts_ / "sd", "star", "Star", {{"電腦", "computer"}});
  // Folder1 is the top directory, so the .mdx there and the StarDict in its sd subfolder are both
  // found.
  Settings("StandardFolders=0\nFolder1=" + dicts_.Path().string() + "\n");

  auto [document, outcome] = Lookup("本地词典", "hello");
  EXPECT_EQ(outcome["Outcome"], "answered");
  const json& explain = document["result"][0]["Explain"];
  EXPECT_EQ(document["result"][0]["Cixing"], "学习词典");
  // The dictionary's name over its articles, then the article and its resources.
  ASSERT_EQ(explain.size(), 4u) << explain.dump();
  EXPECT_EQ(explain[0], "【学习词典】");
  // Tags are dropped from the article text: the image leaves nothing and the link keeps its text,
  // which gives "hello ♪".
  EXPECT_EQ(explain[1], "hello ♪");
  const std::string picture = explain[2], sound = explain[3];
  // Each resource line is a label, ": " and an absolute path. The text from the first '/' is that
  // path, and reading it back checks that the extracted bytes equal what the .mdd holds.
  ASSERT_TRUE(picture.starts_with("图片: /") && sound.starts_with("声音: /")) << explain.dump();
  EXPECT_EQ(ReadFile(picture.substr(picture.find('/'))), "PNG picture");
  EXPECT_EQ(ReadFile(sound.substr(sound.find('/'))), "ID3 sound");

  EXPECT_EQ(
      Lookup("本地词典", "頭髮").first["result"],
      json::parse(R"([{"Cixing":"学习词典","Explain":["【学习词典】","頭髮 → 头发","hair"]}])"));
  EXPECT_EQ(Lookup("本地词典", "电脑").first["result"],
            json::parse(R"([{"Cixing":"Star","Explain":["【Star】","电脑 → 電腦","computer"]}])"));
  // Placed last so that, when the en_US affix file is absent, only this check is skipped.
  if (!fs::exists("/usr/share/hunspell/en_US.aff"))
    GTEST_SKIP() << "hunspell-en-us is not installed";
  EXPECT_EQ(
      Lookup("本地词典", "studied").first["result"],
      json::parse(
          R"([{"Cixing":"学习词典","Explain":["【学习词典】","studied → study","to learn"]}])"));
}

// The folder is never created, so no dictionary exists. The outcome is not-configured, and its
// Detail must name the folder so the user knows where to put dictionaries.
TEST_F(LocalEngines, WithoutDictionariesTheEngineSaysWhereToPutThem) {
  Settings("StandardFolders=0\nFolder1=" + (dicts_ / "empty").string() + "\n");
  const auto [document, outcome] = Lookup("本地词典", "hello");
  EXPECT_EQ(outcome["Outcome"], "not-configured");
  EXPECT_NE(outcome["Detail"].get<std::string>().find((dicts_ / "empty").string()),
            std::string::npos)
      << outcome.dump();
  EXPECT_EQ(document["Successed"], 0);
}

TEST_F(LocalEngines, ADictServerAnswersDefinitionsAndNoMatch) {
  // The server sends a 220 greeting, answers CLIENT with 250, and answers DEFINE of exactly
  // "hello" in every database with 150, 151, the article lines, a lone "." and 250. Any other
  // DEFINE gets 552, QUIT gets 221 and closes, and other lines get no reply.
  LineServer server([](LineServer::Connection& c) {
    c.Send("220 test.server dictd <auth.mime> <1.2@test>\r\n");
    std::string line;
    while (c.ReadLine(line)) {
      if (line.rfind("CLIENT", 0) == 0) {
        c.Send("250 ok\r\n");
      } else if (line == "DEFINE * \"hello\"") {
        c.Send(
            "150 1 definitions retrieved\r\n"
            "151 \"hello\" gcide \"The Collaborative International Dictionary of English\"\r\n"
            "Hello \\Hel*lo\\, interj.\r\n"
            "..a line that starts with a dot\r\n"
            ".\r\n"
            "250 ok\r\n");
      } else if (line.rfind("DEFINE", 0) == 0) {
        c.Send("552 no match\r\n");
      } else if (line == "QUIT") {
        c.Send("221 bye\r\n");
        return;
      }
    }
  });
  // No local folders are set; only the server's address is configured.
  Settings("", "DICT服务器=" + server.Address() + "\n");

  // In the rendered article, " \" and "\, " each become an ideographic space and * becomes ·. The
  // doubled leading dot loses one dot, and the lone "." ends the article.
  auto [document, outcome] = Lookup("DICT服务器", "hello");
  EXPECT_EQ(outcome["Outcome"], "answered") << outcome.dump();
  // The database's name over its articles, the markup rendered.
  EXPECT_EQ(document["result"],
            json::parse(R"([{"Cixing":"The Collaborative International Dictionary of English",
                             "Explain":["【The Collaborative International Dictionary of English】",
                                        "Hello\u3000Hel·lo\u3000interj.", ".a line that starts with a dot"]}])"));
  // The report records the requests the engine made; the first one it lists is DEFINE.
  EXPECT_EQ(outcome["Requests"][0]["Method"], "DEFINE");

  // Any word but "hello" draws 552, which must come back as not-found rather than as an error.
  std::tie(document, outcome) = Lookup("DICT服务器", "qzxvw");
  EXPECT_EQ(outcome["Outcome"], "not-found");
}

TEST_F(LocalEngines, ADictServerThatCannotBeReachedOrIsNotConfigured) {
  // A port from FreePort where nothing listens yields cannot-connect. A non-dict address yields
  // not-configured, and so does having no entry at all. Each Settings call replaces the last on
  // the shared library.
  Settings("", "DICT服务器=dict://127.0.0.1:" + std::to_string(FreePort()) + "\n");
  EXPECT_EQ(Lookup("DICT服务器", "hello").second["Outcome"], "cannot-connect");
  Settings("", "DICT服务器=http://127.0.0.1:80\n");
  EXPECT_EQ(Lookup("DICT服务器", "hello").second["Outcome"], "not-configured");
  Settings("", "");
  EXPECT_EQ(Lookup("DICT服务器", "hello").second["Outcome"], "not-configured");
}

}  // namespace
}  // namespace vostra::test
