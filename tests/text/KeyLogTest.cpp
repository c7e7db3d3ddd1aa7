// No key in any log line: every engine with a key is run by the vostra program against the
// service simulator with VOSTRA_LOG=debug and --verbose, once with the keys the simulator
// accepts and once with keys it refuses (its refusals quote what they were sent), and nothing
// the program prints holds a key.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../support/PluginHarness.h"
#include "common/EncodeUrl.h"
#include "common/TextCodec.h"
#include "tools/simulator/Simulator.h"

namespace vostra::test {
namespace {

const std::vector<std::string> kEngines = {"DeepL",    "微软翻译",      "谷歌云翻译", "百度翻译",
                                           "有道智云", "腾讯翻译君",    "彩云小译",   "火山翻译",
                                           "AI翻译",   "LibreTranslate"};

// Keys that are not secrets: the model's name and the regions.
bool IsSecret(const sim::DemoKey& key) {
  const std::string name = key.name;
  return name != "model" && name != "region" && name != "Region";
}

struct Program {
  int status = -1;
  std::string output;  // stdout and stderr
};

Program RunVostra(const std::string& engine) {
  Program run;
  const std::string command = "VOSTRA_LOG=debug " + std::string(VOSTRA_APP_DIR) +
                              "/vostra text --verbose --from en --to zh --engine '" + engine +
                              "' hello 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class KeyLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    simulator_.Start();
    simulator_.WriteServicesIni(folder_.Path() / "files/services.ini");
    std::string switches = "[cfg]\nlangsrc=1033\nlangtar=2052\n[TextTS]\n";
    for (const std::string& engine : kEngines) switches += engine + "=1\n";
    folder_.WriteFile("files/cnfg.ini", switches);
  }
  void TearDown() override { simulator_.Stop(); }

  // The log of every engine, with the keys as given.
  std::string LogsWith(const std::vector<sim::DemoKey>& keys, bool answered) {
    std::string ini, section;
    for (const sim::DemoKey& key : keys) {
      if (section != key.engine) ini += "[" + (section = key.engine) + "]\n";
      ini += std::string(key.name) + "=" + key.value + "\n";
    }
    folder_.WriteFile("files/keys.ini", ini);
    std::string logs;
    for (const std::string& engine : kEngines) {
      SCOPED_TRACE(engine);
      const Program run = RunVostra(engine);
      // The run did happen, logged as the debug log does, and ended as expected.
      EXPECT_NE(run.output.find("vostra: kind=text engine=" + engine), std::string::npos)
          << run.output;
      EXPECT_NE(run.output.find("outcome="), std::string::npos) << run.output;
      EXPECT_EQ(run.output.find("outcome=answered") != std::string::npos, answered) << run.output;
      logs += run.output;
    }
    return logs;
  }

  static void ExpectNoSecret(const std::string& logs, const std::vector<sim::DemoKey>& keys) {
    for (const sim::DemoKey& key : keys) {
      if (!IsSecret(key)) continue;
      const std::string value = key.value;
      EXPECT_EQ(logs.find(value), std::string::npos) << key.engine << " " << key.name;
      const std::string encoded = ToUtf8(EncodeUrlParam(FromUtf8(value)));
      EXPECT_EQ(logs.find(encoded), std::string::npos) << key.engine << " " << key.name;
    }
  }

  TempProgramFolder folder_;
  sim::Simulator simulator_{{}};
};

TEST_F(KeyLogTest, NoKeyInTheDebugLogOfAnswers) {
  const std::string logs = LogsWith(sim::DemoKeys(), true);
  ExpectNoSecret(logs, sim::DemoKeys());
  // The key of 谷歌云翻译 travels in its address, which is logged without it.
  EXPECT_NE(logs.find("/language/translate/v2?key=***"), std::string::npos) << logs;
}

TEST_F(KeyLogTest, NoKeyInTheDebugLogOfRefusals) {
  // Keys the services do not know; their refusals name what they were sent.
  std::vector<std::string> values;
  std::vector<sim::DemoKey> wrong;
  for (const sim::DemoKey& key : sim::DemoKeys())
    values.push_back(std::string(key.value) + "-wrong");
  for (size_t i = 0; i < sim::DemoKeys().size(); ++i) {
    sim::DemoKey key = sim::DemoKeys()[i];
    if (IsSecret(key)) key.value = values[i].c_str();
    wrong.push_back(key);
  }
  const std::string logs = LogsWith(wrong, false);
  ExpectNoSecret(logs, wrong);
  ExpectNoSecret(logs, sim::DemoKeys());
}

// ./scripts/demo writes the keys that the simulated services accept, so that every engine
// answers in the demo.
TEST(DemoKeys, TheDemoWritesTheKeysTheSimulatorAccepts) {
  std::ifstream in(VOSTRA_SOURCE_DIR "/scripts/demo", std::ios::binary);
  std::ostringstream script;
  script << in.rdbuf();
  const std::string text = script.str();
  const std::string open = "<<'KEYS'\n", close = "\nKEYS\n";
  const size_t begin = text.find(open);
  ASSERT_NE(begin, std::string::npos);
  const size_t end = text.find(close, begin);
  ASSERT_NE(end, std::string::npos);
  std::string expected = sim::DemoKeysIni();
  expected = expected.substr(expected.find('\n') + 1);  // without its comment line
  EXPECT_EQ(text.substr(begin + open.size(), end + 1 - begin - open.size()), expected);
}

}  // namespace
}  // namespace vostra::test
