// The three plug-ins against the simulator: every engine finds the answer in what its simulated
// service sends, and finds nothing for a word the vocabulary does not know.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "common/TextCodec.h"
#include "tests/support/PluginHarness.h"
#include "tools/simulator/Simulator.h"

namespace {

using vostra::test::Collector;
using vostra::test::PluginLibrary;

constexpr int32_t kChinese = 2052, kEnglish = 1033, kFrench = 1036;

struct Outcome {
  bool successed = false;
  bool hasContent = false;  // a translation that is not blank, an entry or a sentence pair
  std::string result;       // the "result" list as UTF-8 JSON
};

class SimulatedEngines : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new vostra::test::TempProgramFolder();
    simulator_ = new vostra::sim::Simulator({});
    simulator_->Start();
    simulator_->WriteServicesIni(folder_->Path() / "files" / "services.ini");
    // The engines with the user's own keys get the keys the simulated services accept.
    vostra::sim::WriteDemoKeys(folder_->Path() / "files" / "keys.ini");
    // Every engine on; the libraries read their switches and services when they load.
    folder_->WriteFile("files/cnfg.ini", vostra::sim::AllEnginesOnSwitches());
    text_ = new PluginLibrary(PROSEFETCH_LIBRARY);
    dict_ = new PluginLibrary(LEXFETCH_LIBRARY);
    examples_ = new PluginLibrary(SAMPLEFETCH_LIBRARY);
  }
  // The libraries stay loaded, as in the host; the simulator and the folder go.
  static void TearDownTestSuite() {
    simulator_->Stop();
    delete simulator_;
    delete folder_;
  }

  // One query on every switched-on engine of a library: the outcome by engine name.
  static std::map<std::string, Outcome> Query(PluginLibrary& library, const std::u16string& text,
                                              int32_t from, int32_t to) {
    const size_t engines = EngineCount(library);
    Collector collector;
    collector.Translate(library, text, from, to);
    EXPECT_TRUE(collector.WaitResults(engines, 15000));
    EXPECT_TRUE(vostra::test::WaitCompleted(library));
    std::map<std::string, Outcome> outcomes;
    for (const std::u16string& result : collector.Results()) {
      const std::string document = vostra::ToUtf8(result);
      const auto json = nlohmann::json::parse(document);
      const auto& list = json.at("result");
      const bool hasContent =
          !list.empty() &&
          !(list.size() == 1 && list[0].is_string() &&
            list[0].get<std::string>().find_first_not_of(" ") == std::string::npos);
      outcomes[json.at("EngineName").get<std::string>()] = {json.at("Successed").get<int>() == 1,
                                                            hasContent, list.dump()};
    }
    return outcomes;
  }

  static size_t EngineCount(PluginLibrary& library) {
    size_t count = 0;
    for (const auto& engine : vostra::sim::SimulatedEngines())
      count += engine.section == SectionOf(library);
    return count;
  }
  static std::string SectionOf(PluginLibrary& library) {
    return &library == text_ ? "TextTS" : &library == dict_ ? "DictTS" : "ExamTS";
  }

  // Every engine but the silent ones succeeds with an answer that contains `expected`; the silent
  // ones deliver no content.
  static void ExpectAnswers(PluginLibrary& library, const std::u16string& text, int32_t from,
                            int32_t to, const std::set<std::string>& silent,
                            const std::string& expected) {
    const auto outcomes = Query(library, text, from, to);
    for (const auto& engine : vostra::sim::SimulatedEngines()) {
      if (engine.section != SectionOf(library)) continue;
      const std::string name(engine.name);
      auto it = outcomes.find(name);
      ASSERT_NE(it, outcomes.end()) << name << " delivered no result";
      const Outcome& outcome = it->second;
      if (silent.count(name)) {
        EXPECT_FALSE(outcome.hasContent) << name << " " << outcome.result;
      } else {
        EXPECT_TRUE(outcome.successed) << name << " " << outcome.result;
        EXPECT_NE(outcome.result.find(expected), std::string::npos)
            << name << " " << outcome.result;
      }
    }
  }

  static vostra::test::TempProgramFolder* folder_;
  static vostra::sim::Simulator* simulator_;
  static PluginLibrary *text_, *dict_, *examples_;
};

vostra::test::TempProgramFolder* SimulatedEngines::folder_ = nullptr;
vostra::sim::Simulator* SimulatedEngines::simulator_ = nullptr;
PluginLibrary* SimulatedEngines::text_ = nullptr;
PluginLibrary* SimulatedEngines::dict_ = nullptr;
PluginLibrary* SimulatedEngines::examples_ = nullptr;

TEST_F(SimulatedEngines, TextEnginesTranslateKnownTexts) {
  // Babylon never asks its service.
  ExpectAnswers(*text_, u"Hello, world!", kEnglish, kChinese, {"Babylon"}, "你好，世界！");
  ExpectAnswers(*text_, u"你好", kChinese, kEnglish, {"Babylon"}, "hello");
}

TEST_F(SimulatedEngines, TextEnginesFindNothingForUnknownTexts) {
  // Microsoft's service returns what it cannot translate unchanged, and that engine takes any
  // answer.
  ExpectAnswers(*text_, u"qwxzy plonk", kEnglish, kChinese,
                {"谷歌", "百度", "Excite翻译", "有道", "爱上翻译网", "Babylon", "Worldlingo"},
                "qwxzy plonk");
}

TEST_F(SimulatedEngines, DictionariesLookUpKnownWords) {
  ExpectAnswers(*dict_, u"hello", kEnglish, kChinese, {"法语助手"}, "你好");
  ExpectAnswers(*dict_, u"你好", kChinese, kEnglish, {"法语助手"}, "hello");
  // French: 法语助手, and the engines whose tables have French.
  ExpectAnswers(*dict_, u"bonjour", kFrench, kChinese,
                {"爱词霸", "海词", "百度", "英库", "QQ词典", "沪江小D", "必应词典", "金山词霸"},
                "你好");
}

TEST_F(SimulatedEngines, DictionariesAndExampleEnginesFindNothingForUnknownWords) {
  for (PluginLibrary* library : {dict_, examples_}) {
    std::set<std::string> all;
    for (const auto& engine : vostra::sim::SimulatedEngines())
      if (engine.section == SectionOf(*library)) all.insert(std::string(engine.name));
    ExpectAnswers(*library, u"qwxzy", kEnglish, kChinese, all, "");
  }
}

TEST_F(SimulatedEngines, ExampleEnginesFindSentences) {
  ExpectAnswers(*examples_, u"hello", kEnglish, kChinese, {}, "Say hello to your mother for me.");
  ExpectAnswers(*examples_, u"你好", kChinese, kEnglish, {}, "Hello, nice to meet you.");
}

}  // namespace
