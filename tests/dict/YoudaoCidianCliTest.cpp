// `vostra dict --engine 有道词典 hello`, the program of the program folder with the real
// dictionary library, against the service simulator: the entries arrive with the phonetics first.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "../support/PluginHarness.h"
#include "tools/simulator/Simulator.h"

namespace vostra::test {
namespace {

struct ProgramRun {
  int status = -1;
  std::string out;
};

ProgramRun RunVostra(const std::string& args) {
  ProgramRun run;
  FILE* pipe =
      popen((std::string(VOSTRA_APP_DIR) + "/vostra " + args + " 2>/dev/null").c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(YoudaoCidianCli, PrintsTheEntriesWithTheirPhonetics) {
  TempProgramFolder folder;  // VOSTRA_HOME for the program
  sim::Simulator simulator({});
  simulator.Start();
  simulator.WriteServicesIni(folder.Path() / "files" / "services.ini");
  folder.WriteFile("files/cnfg.ini", "[cfg]\nlangsrc=1033\nlangtar=2052\n");

  const ProgramRun run = RunVostra("dict --engine 有道词典 hello");
  simulator.Stop();
  EXPECT_EQ(run.status, 0) << run.out;
  ASSERT_TRUE(run.out.starts_with("[有道词典]\n")) << run.out;
  // The simulator's vocabulary has one reading for both accents.
  const size_t uk = run.out.find(" 英 /həˈləʊ/\n");
  const size_t us = run.out.find(" 美 /həˈləʊ/\n");
  const size_t meaning = run.out.find(" 你好\n");
  ASSERT_NE(uk, std::string::npos) << run.out;
  ASSERT_NE(us, std::string::npos) << run.out;
  ASSERT_NE(meaning, std::string::npos) << run.out;
  EXPECT_LT(uk, us);
  EXPECT_LT(us, meaning);
  EXPECT_NE(run.out.find(" 问候\n"), std::string::npos) << run.out;
  EXPECT_TRUE(run.out.ends_with("1 of 1 engine answered.\n")) << run.out;
}

}  // namespace
}  // namespace vostra::test
