// The vostra command line: its arguments and a whole run against the test plug-in.
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "HostTestSupport.h"
#include "host/cli/Cli.h"

namespace vostra::host::cli {
namespace {

using host::test::HostFolder;

// Only the stored language pair is set, so each case states the direction the settings hold;
// Defaults() is English (1033) to Chinese (2052).
TSysCfg Defaults(int32_t from = 1033, int32_t to = 2052) {
  TSysCfg cfg;
  cfg.LangSrc = from;
  cfg.LangTar = to;
  return cfg;
}

TEST(CliArguments, DirectionAndOptions) {
  // Each case gives the arguments after the program name, the stored settings, and the kind,
  // direction and text the parser must yield; the words are joined with single spaces while the
  // spacing inside each argument is kept, so "a", "b  c" gives "a b  c".
  struct Case {
    std::vector<std::string> args;
    TSysCfg cfg;
    QueryKind kind;
    int32_t from, to;
    std::u16string text;
  } cases[] = {
      {{"dict", "hello"}, Defaults(), QueryKind::Dict, 1033, 2052, u"hello"},
      {{"examples", "--from", "zh", "--to", "en", "你好"},
       Defaults(),
       QueryKind::Exam,
       2052,
       1033,
       u"你好"},
      {{"text", "--from=1041", "a", "b  c"}, Defaults(), QueryKind::Text, 1041, 2052, u"a b  c"},
      {{"text", "--to", "ja", "x"}, Defaults(), QueryKind::Text, 2052, 1041, u"x"},  // source made
                                                                                     // Chinese
      {{"text", "--from", "zh", "x"}, Defaults(2052, 2052), QueryKind::Text, 2052, 1033, u"x"},
      {{"text", "--to", "en", "x"}, Defaults(1033, 2052), QueryKind::Text, 2052, 1033, u"x"},
      {{"--json", "dict", "--", "--from"},
       Defaults(1042, 2052),
       QueryKind::Dict,
       1033,
       2052,
       u"--from"},
      {{"dict", "KO", "--from", "ko"}, Defaults(), QueryKind::Dict, 1042, 2052, u"KO"},
      // Without --from (or with --from auto) the words' language decides: Chinese goes to the
      // stored pair's other language, anything else to Chinese.
      {{"text", "今天天气很好"}, Defaults(), QueryKind::Text, 2052, 1033, u"今天天气很好"},
      {{"text", "--from", "auto", "今天天气很好"},
       Defaults(2052, 1041),
       QueryKind::Text,
       2052,
       1041,
       u"今天天气很好"},
      {{"text", "--from=AUTO", "안녕하세요"},
       Defaults(2052, 1041),
       QueryKind::Text,
       1042,
       2052,
       u"안녕하세요"},
      {{"text", "--to", "zh", "Guten Morgen, wie geht es dir?"},
       Defaults(),
       QueryKind::Text,
       1031,
       2052,
       u"Guten Morgen, wie geht es dir?"},
      {{"text", "--from", "en", "今天"},
       Defaults(),
       QueryKind::Text,
       1033,
       2052,
       u"今天"},  // the user's choice
  };
  // args[1] is printed on failure; every case has at least two arguments.
  for (const auto& c : cases) {
    CliOptions options;
    std::string error;
    ASSERT_TRUE(ParseArguments(c.args, c.cfg, options, &error)) << error << " " << c.args[1];
    EXPECT_EQ(options.kind, c.kind);
    EXPECT_EQ(options.from, c.from) << c.args[1];
    EXPECT_EQ(options.to, c.to) << c.args[1];
    EXPECT_EQ(options.text, c.text);
  }
  // --engine collects its values in order in both its spaced and its = form, and a value with a
  // space stays whole.
  CliOptions options;
  std::string error;
  ASSERT_TRUE(ParseArguments({"text", "--engine", "A", "--engine=B b", "--json", "w"}, Defaults(),
                             options, &error));
  EXPECT_EQ(options.engines, (std::vector<std::u16string>{u"A", u"B b"}));
  EXPECT_TRUE(options.json);
}

// Each argument list must be refused and must leave a message; the one with no arguments prints an
// empty name.
TEST(CliArguments, UsageErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"hello"},  // no kind
      {"dict"},   // no words
      {"dict", "  "},
      {"dict", "--from", "en", "--to", "ja", "x"},  // no Chinese side
      {"dict", "--from", "zh", "--to", "2052", "x"},
      {"dict", "--from", "fr", "x"},
      {"dict", "--to", "auto", "x"},  // only the source is told from the words
      {"dict", "--to"},
      {"dict", "--engine", "", "x"},
      {"dict", "--loud", "x"},
      {"dict", "--json=1", "x"},
  };
  for (const auto& args : cases) {
    CliOptions options;
    std::string error;
    EXPECT_FALSE(ParseArguments(args, Defaults(), options, &error))
        << (args.empty() ? "" : args[0]);
    EXPECT_FALSE(error.empty());
  }
  // A stored direction without Chinese is corrected on the side the user did not choose.
  CliOptions options;
  std::string error;
  // The stored pair English to Japanese has no Chinese side; the user named neither side, so the
  // target becomes Chinese (2052).
  ASSERT_TRUE(ParseArguments({"dict", "x"}, Defaults(1033, 1041), options, &error));
  EXPECT_EQ(options.to, 2052);
}

// Dictionary meanings each become a line led by one space, and a newline inside a meaning starts
// another such line; an empty meaning gives " ", and the labels "n." and "v." are not printed.
// Example pairs are numbered, a CRLF continuation is indented by three spaces, the translation by
// one, and each pair ends with an empty line. Prose is split at CRLF with no indent.
TEST(CliAnswers, LinesAsThePageShowsThem) {
  EXPECT_EQ(AnswerLines(TDictResult{u"d", {{u"n.", {u"a", u"b\nb2", u""}}, {u"v.", {u"c"}}}}),
            (std::vector<std::u16string>{u" a", u" b", u" b2", u" ", u" c"}));
  EXPECT_EQ(
      AnswerLines(TSentenceResult{u"e", {{u"s1", u"t1"}, {u"s2\r\nmore", u"t2"}}}),
      (std::vector<std::u16string>{u"1. s1", u" t1", u"", u"2. s2", u"   more", u" t2", u""}));
  EXPECT_EQ(AnswerLines(TproseFetchInfo{u"t", u"l1\r\nl2"}),
            (std::vector<std::u16string>{u"l1", u"l2"}));
}

// Runs the command line against in-memory streams, with the test plug-in in all three bridge
// slots.
class CliRun : public ::testing::Test {
 protected:
  static PluginFunctions Plugin() {
    return PluginFunctions::Open(VOSTRA_BINARY_DIR "/test-plugins/libTestFetch.so");
  }
  // Writes a settings file whose only section is [TextTS] and has the bridge read it again; call
  // it before Run so the switches take effect.
  void Switches(const std::string& section) {
    folder_.WriteFile("files/cnfg.ini", "[TextTS]\n" + section);
    bridge_.UpdatePlugins();
  }
  // Both streams are emptied first, so each check sees the output of this run alone.
  int Run(const std::vector<std::string>& args) {
    out_.str("");
    err_.str("");
    return RunCli(args, cfg_, bridge_, out_, err_, false, interrupted_);
  }
  HostFolder folder_;
  TSysCfg cfg_ = Defaults();
  TPluginBridge bridge_{Plugin(), Plugin(), Plugin()};
  std::ostringstream out_, err_;
  std::atomic<bool> interrupted_{false};
};

TEST_F(CliRun, PrintsEachAnswerAndTheCount) {
  // Echo answers "en>zh:" followed by the joined words; Broken runs but gives no answer, hence "1
  // of 2".
  Switches("Echo=1\nBroken=1\n");
  EXPECT_EQ(Run({"text", "hello", "world"}), kAnswered);
  EXPECT_EQ(out_.str(), "[Echo]\n  en>zh:hello world\n\n1 of 2 engines answered.\n");
}

// An answer can neither drive the terminal nor forge another engine's header; the JSON output
// stays as delivered (JSON escapes control characters itself).
TEST_F(CliRun, AnswersCannotDriveTheTerminalOrForgeAHeader) {
  Switches("Echo=1\n");
  EXPECT_EQ(Run({"text",
                 "a\x1b]0;owned\a\x1b[2J\xC2\x9B"
                 "ok\tx\n[Forged]\n\x7f"}),
            kAnswered);
  // Control bytes are written as \xNN escapes and a tab is kept; the newline starts a new line
  // indented by two spaces, so "[Forged]" cannot pass for an engine header. U+009B, given as the
  // bytes C2 9B, is printed as \x9b.
  EXPECT_EQ(out_.str(),
            "[Echo]\n"
            "  en>zh:a\\x1b]0;owned\\x07\\x1b[2J\\x9bok\tx\n"
            "  [Forged]\n"
            "  \\x7f\n"
            "\n1 of 1 engine answered.\n");
  EXPECT_EQ(Run({"text", "--json", "a\x1b[2J"}), kAnswered);
  EXPECT_NE(out_.str().find("\\u001b[2J"), std::string::npos) << out_.str();
}

TEST_F(CliRun, NamedEngineAndJsonDocuments) {
  // No engine is switched on, yet the engines named with --engine run; "echo" matches Echo
  // regardless of case.
  Switches("");
  EXPECT_EQ(Run({"text", "--json", "--engine", "echo", "--engine", "Broken", "--from", "zh", "--to",
                 "en", "hi"}),
            kAnswered);
  // With --json the documents go to stdout and the count to stderr; the lines are sorted because
  // the engines can finish in any order.
  std::vector<std::string> lines;
  std::istringstream in(out_.str());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(
      lines,
      (std::vector<std::string>{
          "{\"tsType\":0,\"Successed\":0,\"EngineName\":\"Broken\",\"result\":[\"partial\"]}",
          "{\"tsType\":0,\"Successed\":1,\"EngineName\":\"Echo\",\"result\":[\"zh>en:hi\"]}"}));
  EXPECT_NE(err_.str().find("1 of 2 engines answered."), std::string::npos);
  // An engine named again (in any case) still runs once.
  std::vector<std::string> args = {"text"};
  // There are 500 --engine options alternating between "echo" and "ECHO", and Echo still answers
  // once.
  for (int i = 0; i < 500; ++i) args.insert(args.end(), {"--engine", i % 2 ? "echo" : "ECHO"});
  args.push_back("hi");
  EXPECT_EQ(Run(args), kAnswered);
  EXPECT_EQ(out_.str(), "[Echo]\n  en>zh:hi\n\n1 of 1 engine answered.\n");
}

TEST_F(CliRun, NoAnswerAndUsageErrors) {
  // Broken alone gives kNoAnswer together with the count; with no switches the error names "no
  // engine ran"; an unknown engine name is a usage error that lists the engines.
  Switches("Broken=1\n");
  EXPECT_EQ(Run({"text", "x"}), kNoAnswer);
  EXPECT_EQ(out_.str(), "0 of 1 engine answered.\n");
  Switches("");
  EXPECT_EQ(Run({"text", "x"}), kNoAnswer);
  EXPECT_NE(err_.str().find("no engine ran"), std::string::npos);
  EXPECT_EQ(Run({"text", "--engine", "Nope", "x"}), kUsageError);
  EXPECT_NE(err_.str().find("\"Echo\""), std::string::npos);  // the engines are listed
  // A usage error: the one wrong thing and where the usage is, not the whole usage.
  EXPECT_EQ(Run({"translate", "x"}), kUsageError);
  EXPECT_EQ(err_.str(),
            "vostra: unknown query kind \"translate\" (dict, examples or text; or ocr, speak, "
            "wordbook, history)\n(vostra --help shows the usage)\n");
  // What the user typed is echoed without its control bytes.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"dict", "--from", "\xff\x1b[31m", "x"},
        {"text", "--engine", "No\x1b]0;pe\a", "x"},
        {"\x1b[2J", "x"}}) {
    // Whatever the bytes typed, stderr keeps neither ESC nor BEL, and shows them as \x1b escapes.
    EXPECT_EQ(Run(args), kUsageError);
    EXPECT_EQ(err_.str().find_first_of("\x1b\a"), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find("\\x1b"), std::string::npos) << err_.str();
  }
  // --help ends with the same code as an answered query.
  EXPECT_EQ(Run({"--help"}), kAnswered);
  EXPECT_NE(out_.str().find("usage:"), std::string::npos);
}

// Files that could not be read are named, and an unreadable settings file is not mistaken for
// one without switched-on engines.
TEST_F(CliRun, SaysWhichFilesCouldNotBeRead) {
  // A directory in place of cnfg.ini makes reading it fail; the settings are then loaded again so
  // that the run sees that failure.
  std::filesystem::create_directories(folder_.Path() / "files" / "cnfg.ini");
  cfg_ = folder_.Load();
  EXPECT_EQ(Run({"text", "x"}), kNoAnswer);
  EXPECT_NE(err_.str().find("cnfg.ini could not be read (not a regular file); running on default "
                            "settings, the file is left as it is"),
            std::string::npos)
      << err_.str();
  EXPECT_NE(err_.str().find("services.ini is missing"), std::string::npos) << err_.str();
  // An unreadable file must not bring up the hint for a settings file with no engines switched on.
  EXPECT_EQ(err_.str().find("switch engines on"), std::string::npos) << err_.str();

  // A directory in place of services.ini turns "missing" into "could not be read".
  std::filesystem::create_directories(folder_.Path() / "files" / "services.ini");
  EXPECT_EQ(Run({"text", "x"}), kNoAnswer);
  EXPECT_NE(err_.str().find("services.ini could not be read (not a regular file)"),
            std::string::npos)
      << err_.str();
}

TEST_F(CliRun, InterruptCancelsTheQuery) {
  // Echo answers at once, while Slow told "wait=20000" would take 20 s; the interrupt one second
  // in cancels Slow.
  Switches("Slow=1\nEcho=1\n");
  std::thread interrupter([this] {
    // Echo answers at once; Slow would take 20 s.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    interrupted_ = true;
  });
  const int status = Run({"text", "wait=20000"});
  interrupter.join();
  EXPECT_EQ(status, kInterrupted);
  // Echo's answer stays printed and the count is led by "Cancelled.".
  EXPECT_EQ(out_.str(), "[Echo]\n  en>zh:wait=20000\n\nCancelled. 1 of 2 engines answered.\n");
}

}  // namespace
}  // namespace vostra::host::cli
