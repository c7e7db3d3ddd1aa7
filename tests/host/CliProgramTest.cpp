// The vostra program of the program folder with the real plug-ins, against the service
// simulator: what it prints is what the libraries delivered.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <thread>

#include "../support/LocalPorts.h"
#include "HostTestSupport.h"
#include "common/TextCodec.h"
#include "host/cli/Cli.h"
#include "tools/simulator/Simulator.h"

namespace vostra::host::test {
namespace {

struct ProgramRun {
  int status = -1;
  std::string out;
};

// Runs the program with the test's program folder (VOSTRA_HOME is inherited); with
// withErrors, stderr is read too (after stdout).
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

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class CliProgram : public ::testing::Test {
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

  // The documents the dictionary library delivers for a query, taken through the bridge here.
  std::vector<std::string> DeliveredDocuments(const std::u16string& word) {
    TDictTsIntf dict(PluginFunctions::Open(LEXFETCH_LIBRARY));
    dict.UpdatePlugin();
    std::mutex m;
    std::vector<std::string> documents;
    dict.SetOnDocument([&](TtranslateIntf&, std::u16string_view doc, bool) {
      std::lock_guard lock(m);
      documents.push_back(ToUtf8(doc));
    });
    dict.LangSrc = 1033;
    dict.LangTar = 2052;
    dict.StartQuery(word);
    for (int i = 0; i < 3000 && !dict.IsCompleted(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    dict.CancelPlugin();
    records_ = dict.Results();
    std::sort(documents.begin(), documents.end());
    return documents;
  }

  HostFolder folder_;
  sim::Simulator simulator_{{}};
  TDictResultList records_;
};

TEST_F(CliProgram, JsonIsExactlyTheDeliveredDocuments) {
  const auto expected = DeliveredDocuments(u"hello");
  ASSERT_FALSE(expected.empty());
  const ProgramRun run = RunVostra("dict --json hello");
  EXPECT_EQ(run.status, 0);
  auto lines = Lines(run.out);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, expected);
}

TEST_F(CliProgram, PrintsEveryAnsweringEnginesLines) {
  const auto documents = DeliveredDocuments(u"hello");
  ASSERT_FALSE(records_.empty());
  const ProgramRun run = RunVostra("dict hello");
  EXPECT_EQ(run.status, 0);
  for (const auto& record : records_) {
    std::string block = "[" + ToUtf8(record.EngineName) + "]\n";
    for (const auto& line : cli::AnswerLines(record))
      block += (line.empty() ? "" : "  ") + ToUtf8(line) + "\n";
    EXPECT_NE(run.out.find(block + "\n"), std::string::npos) << block << "\nin\n" << run.out;
  }
  // 法语助手 serves French only: not asked about an English word, it is not counted either.
  EXPECT_TRUE(run.out.ends_with(std::to_string(records_.size()) + " of " +
                                std::to_string(documents.size() - 1) + " engines answered.\n"))
      << run.out;
}

// Services that cannot be reached: every engine is named on stderr with its reason, and the
// addresses with --verbose.
TEST_F(CliProgram, EachEngineWithoutAnAnswerIsNamedWithItsReason) {
  const int closedPort = vostra::test::ClosedPort();
  std::string ini = "[DictTS]\n";
  int engines = 0;
  for (const auto& engine : sim::SimulatedEngines()) {
    if (engine.section != "DictTS") continue;
    ini += std::string(engine.name) + "=http://127.0.0.1:" + std::to_string(closedPort) + "\n";
    ++engines;
  }
  folder_.WriteFile("files/services.ini", ini);

  // 法语助手 serves French only, so it asks nothing for an English word: with --verbose it is
  // named, otherwise it is neither listed nor counted.
  const ProgramRun verbose = RunVostra("dict --verbose hello", true);
  const ProgramRun plain = RunVostra("dict hello", true);
  for (const ProgramRun* run : {&verbose, &plain}) {
    EXPECT_EQ(run->status, 1);
    for (const auto& engine : sim::SimulatedEngines()) {
      if (engine.section != "DictTS") continue;
      const std::string name(engine.name);
      const bool french = name == "法语助手";
      const size_t line =
          run->out.find("vostra: [" + name + "] " +
                        (french ? "direction not supported" : "cannot connect") + " (");
      EXPECT_EQ(line != std::string::npos, !french || run == &verbose) << name << "\n" << run->out;
    }
  }
  EXPECT_NE(verbose.out.find("vostra:   GET http://127.0.0.1:"), std::string::npos) << verbose.out;
  EXPECT_NE(verbose.out.find("0 of " + std::to_string(engines - 1) + " engines answered."),
            std::string::npos)
      << verbose.out;
}

// The program itself needs the C++ runtime alone: the plug-ins (runtime and web layer) load with
// the first query, recognition, speech, Qt and the word book with the commands that use them
// (libVostraCommands.so), the history's SQLite when a query ends (libVostraHistory.so), libcurl
// with the first request.
TEST(VostraProgram, LoadsOnlyWhatTheQueryCommandsNeed) {
  FILE* pipe = popen(("ldd " + std::string(VOSTRA_APP_DIR) + "/vostra").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string libraries;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) libraries.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0) << libraries;
  for (const char* heavy : {"Fetch.so", "libQt6", "libtesseract", "liblept", "libespeak",
                            "libsqlite3", "libpulse", "libgomp", "libcurl"})
    EXPECT_EQ(libraries.find(heavy), std::string::npos) << heavy << "\n" << libraries;

  const ProgramRun version = RunVostra("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "vostra " VOSTRA_VERSION "\n");

  // An offline lookup, kept in the history when it ends, loads neither Qt nor the recognition
  // and speech engines: the history's module has SQLite alone.
  pipe = popen(("LD_DEBUG=files " + std::string(VOSTRA_APP_DIR) +
                "/vostra dict --engine 本地词典 hello 2>&1 >/dev/null")
                   .c_str(),
               "r");
  ASSERT_NE(pipe, nullptr);
  std::string loaded;
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) loaded.append(buffer, n);
  pclose(pipe);
  EXPECT_NE(loaded.find("libVostraHistory.so"), std::string::npos) << loaded;
  for (const char* heavy : {"libQt6", "libtesseract", "libespeak", "libpulse", "libVostraCommands"})
    EXPECT_EQ(loaded.find(heavy), std::string::npos) << heavy;
}

// With the settings' direction English to Chinese, the words' own language decides what is
// asked: the service sees the pair in its request.
TEST_F(CliProgram, TheDirectionFollowsTheWordsLanguage) {
  struct Case {
    const char* args;
    const char* asked;
  } cases[] = {
      {"今天天气很好", "sl=zh-CN&tl=en&"},
      {"hello", "sl=en&tl=zh-CN&"},
      {"--from auto 今天天气很好", "sl=zh-CN&tl=en&"},
      {"--from en 今天天气很好", "sl=en&tl=zh-CN&"},
  };
  for (const auto& c : cases) {
    const ProgramRun run =
        RunVostra(std::string("text --verbose --engine 谷歌翻译 ") + c.args, true);
    EXPECT_NE(run.out.find(c.asked), std::string::npos) << c.args << "\n" << run.out;
  }
}

TEST_F(CliProgram, AWordNoServiceKnowsAnswersNothing) {
  const ProgramRun run = RunVostra("dict --engine 有道 qzxvw");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "0 of 1 engine answered.\n");
  EXPECT_EQ(RunVostra("dict --from en --to ja hello").status, 2);
}

}  // namespace
}  // namespace vostra::host::test
