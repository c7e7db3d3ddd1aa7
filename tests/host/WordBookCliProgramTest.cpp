// `vostra wordbook add` of the program folder with the real dictionary library against the
// service simulator: the word is kept with the first answers of the first three engines in their
// configured order, and list and export show what was kept.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "HostTestSupport.h"
#include "common/TextCodec.h"
#include "host/records/WordBook.h"
#include "tools/simulator/Simulator.h"

namespace vostra::host::test {
namespace {

struct ProgramRun {
  int status = -1;
  std::string out;
};

// The program of the program folder, with the test's folder (VOSTRA_HOME is inherited).
ProgramRun RunVostra(const std::string& args, bool withErrors = false) {
  ProgramRun run;
  FILE* pipe = popen(
      (std::string(VOSTRA_APP_DIR) + "/vostra " + args + (withErrors ? " 2>&1" : " 2>/dev/null"))
          .c_str(),
      "r");
  if (!pipe) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class WordBookProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    simulator_.Start();
    simulator_.WriteServicesIni(folder_.Path() / "files/services.ini");
    std::string cnfg = "[cfg]\nlangsrc=1033\nlangtar=2052\n", section;
    for (const auto& engine : sim::SimulatedEngines()) {
      if (engine.section != section) cnfg += "[" + (section = engine.section) + "]\n";
      cnfg += std::string(engine.name) + "=1\n";
    }
    folder_.WriteFile("files/cnfg.ini", cnfg);
  }
  void TearDown() override { simulator_.Stop(); }

  // What the dictionary library answers for the word, in the engines' configured order.
  TDictResultList AnswersInEngineOrder(const std::u16string& word) {
    TDictTsIntf dict(PluginFunctions::Open(LEXFETCH_LIBRARY));
    dict.UpdatePlugin();
    dict.LangSrc = 1033;
    dict.LangTar = 2052;
    dict.StartQuery(word);
    for (int i = 0; i < 3000 && !dict.IsCompleted(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    dict.CancelPlugin();
    TDictResultList results = dict.Results();
    const auto names = dict.EngineNames();
    const auto position = [&](const TDictResult& r) {
      return std::find(names.begin(), names.end(), r.EngineName) - names.begin();
    };
    std::sort(results.begin(), results.end(),
              [&](const auto& a, const auto& b) { return position(a) < position(b); });
    return results;
  }

  HostFolder folder_;
  sim::Simulator simulator_{{}};
};

TEST_F(WordBookProgram, AddKeepsTheFirstAnswersOfThreeEngines) {
  const auto expected = FirstAnswers(AnswersInEngineOrder(u"hello"), u"hello", 2052);
  ASSERT_EQ(expected.size(), 3u);
  std::string kept = "Kept hello (en>zh):\n", joined;
  for (const auto& answer : expected) {
    kept += "  " + ToUtf8(answer.Engine) + ": " + ToUtf8(answer.Text) + "\n";
    joined += (joined.empty() ? "" : " | ") + ToUtf8(answer.Engine) + ": " + ToUtf8(answer.Text);
  }

  ProgramRun run = RunVostra("wordbook add hello");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kept);

  run = RunVostra("wordbook list");
  EXPECT_EQ(run.status, 0);
  const auto stored = WordBook(folder_.Path() / "files" / "WordBook.db").Find(u"hello", 1033, 2052);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->Answers, expected);
  EXPECT_EQ(run.out,
            "hello\ten>zh\t" + FormatLocalTime(stored->Added, "%Y-%m-%d") + "\t" + joined + "\n");

  const auto file = folder_.Path() / "hello.txt";
  EXPECT_EQ(RunVostra("wordbook export " + file.string()).status, 0);
  EXPECT_EQ(ReadBytes(file), "#separator:tab\n#html:false\nhello\t" + joined + "\n");

  // A word no service knows is kept all the same, and the program says so.
  run = RunVostra("wordbook add qzxvw", true);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "Kept qzxvw (en>zh), but no dictionary engine answered: it has no answers.\n");
}

}  // namespace
}  // namespace vostra::host::test
