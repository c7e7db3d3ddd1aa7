// The simulator program as a user runs it: it starts on a free port, says which, writes a
// services.ini that lists every engine, answers each kind of request, and ends on SIGTERM.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/TextCodec.h"
#include "localdict/DictClient.h"
#include "tools/simulator/Simulator.h"

// Declared here because posix_spawn takes the environment to hand on, and the child gets the
// test's own.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The simulator as a child process with its standard output on a pipe.
class SimulatorProcess {
 public:
  // VOSTRA_SIMULATOR becomes argv[0] and the spawned path; argv points into the strings of the
  // by-value args, which live until the spawn is done.
  explicit SimulatorProcess(std::vector<std::string> args) {
    args.insert(args.begin(), VOSTRA_SIMULATOR);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child the pipe's write end becomes standard output and its read end is closed, so the
    // child holds only the write end.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
      throw std::runtime_error("cannot start the simulator");
    posix_spawn_file_actions_destroy(&actions);
    // Once the parent closes its write end, fgets sees end of file when the child exits without
    // printing; with it open, FirstLine would block forever on a simulator that refused its
    // options.
    close(fds[1]);
    output_ = fdopen(fds[0], "r");
  }
  // pid_ is -1 after Terminate, so SIGKILL goes only to a simulator still running when the test
  // fails early; waitpid reaps it either way.
  ~SimulatorProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (output_) fclose(output_);
  }

  // The first line of its output; empty when it ended without one.
  std::string FirstLine() {
    // fgets keeps at most 255 characters and the newline; PortOf's stoi stops at that newline.
    char line[256] = {};
    return fgets(line, sizeof line, output_) ? std::string(line) : std::string();
  }
  // Sends SIGTERM and returns the exit status.
  int Terminate() {
    // A child that ends from the signal itself, rather than by exiting, yields -1, so a test
    // expecting 0 fails. On a child that has already exited, kill fails but waitpid still reaps it
    // and reads its status.
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  FILE* output_ = nullptr;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int PortOf(const std::string& line) {
  const std::string prefix = "listening on http://127.0.0.1:";
  return line.starts_with(prefix) ? std::stoi(line.substr(prefix.size())) : 0;
}

class SimulatorProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so pattern then names the folder it created.
    char pattern[] = "/tmp/vostra-sim-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  // Removes the folder with everything the simulator wrote into it.
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST_F(SimulatorProgram, StartsWritesServicesAndAnswersEveryKind) {
  const fs::path ini = folder_ / "files" / "services.ini";
  // Port 0 leaves the choice of a free port to the system. Only folder_ exists, so the simulator
  // must create "files" itself, and the file is read right after the first line, so it must be
  // written before that line is printed.
  SimulatorProcess simulator({"--port", "0", "--write-services", ini.string()});
  const int port = PortOf(simulator.FirstLine());
  ASSERT_GT(port, 0);

  // Every engine of the three kinds, and the platform, point at this port.
  const std::string text = ReadFile(ini);
  const std::string root = "http://127.0.0.1:" + std::to_string(port);
  for (const auto& engine : vostra::sim::SimulatedEngines())
    EXPECT_NE(text.find(std::string(engine.name) + "=" + root + std::string(engine.prefix) + "\n"),
              std::string::npos)
        << engine.name;
  for (const char* line : {"[TextTS]", "[DictTS]", "[ExamTS]", "[keys]", "BingAppId=",
                           "WorldlingoToken=", "SiteRoot=", "OrderServerRoot=", "[network]"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  // The dictionary server, in the dictionaries' section.
  const size_t dictServer = text.find("\nDICT服务器=dict://127.0.0.1:");
  EXPECT_NE(dictServer, std::string::npos) << text;
  EXPECT_LT(text.find("[DictTS]"), dictServer);
  EXPECT_GT(text.find("[ExamTS]"), dictServer);

  httplib::Client client("127.0.0.1", port);
  // Text: Microsoft Translator's XML string.
  auto bing = client.Get(
      "/text/bing/v2/Http.svc/Translate?appId=3C71D0E5A2B84F96C0D7E1A53B29F804C6E7D15A"
      "&text=hello&from=en&to=zh-CHS");
  ASSERT_TRUE(bing);
  EXPECT_EQ(bing->status, 200);
  EXPECT_NE(bing->body.find(">你好</string>"), std::string::npos) << bing->body;

  // Dictionary: the iCIBA page with its rows; an unknown word has none.
  auto iciba = client.Get("/dict/iciba/hello/");
  ASSERT_TRUE(iciba);
  EXPECT_NE(iciba->body.find("id=\"sentence_close\""), std::string::npos);
  EXPECT_NE(iciba->body.find("<span class=\"pos\">int.</span>"), std::string::npos);
  // A word the vocabulary lacks still gets a page, but without the sentence rows.
  auto unknown = client.Get("/dict/iciba/qwxzy/");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->body.find("sentence_close"), std::string::npos);

  // Examples: Engkoo's form post and its JSON with marked words.
  auto engkoo = client.Post("/examples/engkoo/io.aspx", "q=hello&t=dict&ut=default",
                            "application/x-www-form-urlencoded");
  ASSERT_TRUE(engkoo);
  EXPECT_NE(engkoo->body.find(R"({"ROOT":{"$LANG":"en","SENTS":{"SEN":[{"$WA":1,)"),
            std::string::npos)
      << engkoo->body;
  EXPECT_NE(engkoo->body.find("{1#Hello$1}"), std::string::npos);

  // The platform: the demo account logs in, a wrong password does not.
  auto login = client.Post("/order/?do=vostra_kehu_logina&user_name=demo&user_pw=demo", "",
                           "application/x-www-form-urlencoded");
  ASSERT_TRUE(login);
  EXPECT_TRUE(login->body.starts_with("SessionName=VOSTRASESSID:SessionId=")) << login->body;
  auto refused = client.Post("/order/?do=vostra_kehu_logina&user_name=demo&user_pw=x", "",
                             "application/x-www-form-urlencoded");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->body.find("SessionId="), std::string::npos);

  EXPECT_EQ(simulator.Terminate(), 0);
}

TEST_F(SimulatorProgram, FailRateOneFailsServicesButNotThePlatform) {
  // A fail rate of 1 makes every service request fail with 503, while the update file on the site
  // path still answers and carries the version given here.
  SimulatorProcess simulator({"--fail-rate", "1", "--update-version", "2.0.0.0"});
  const int port = PortOf(simulator.FirstLine());
  ASSERT_GT(port, 0);
  httplib::Client client("127.0.0.1", port);
  auto service = client.Get("/dict/iciba/hello/");
  ASSERT_TRUE(service);
  EXPECT_EQ(service->status, 503);
  auto update = client.Get("/site/vostratranslate/update.ini");
  ASSERT_TRUE(update);
  EXPECT_EQ(update->status, 200);
  EXPECT_NE(update->body.find("version=2.0.0.0"), std::string::npos);
  EXPECT_EQ(simulator.Terminate(), 0);
}

TEST_F(SimulatorProgram, RefusesBadOptions) {
  // Each bad option must end the program with status 2 before it prints anything, so FirstLine
  // reads end of file and returns "".
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--fail-rate", "2"}, {"--port", "x"}, {"--bogus"}}) {
    SimulatorProcess simulator(args);
    EXPECT_EQ(simulator.FirstLine(), "");
    EXPECT_EQ(simulator.Terminate(), 2) << args[0];
  }
}

// The DICT server beside the web services, as the DICT服务器 engine's client speaks to it.
TEST(SimulatorDictServer, DefinesTheVocabularyForTheDictClient) {
  // Runs in this process with no options; Start comes before DictAddress is read.
  vostra::sim::Simulator simulator({});
  simulator.Start();
  vostra::localdict::DictServer server;
  std::string error;
  ASSERT_TRUE(vostra::localdict::ParseDictAddress(vostra::FromUtf8(simulator.DictAddress()), server,
                                                  &error))
      << error;
  // A known word gives exactly one definition, from the database named kDictDatabaseName, whose
  // lines hold both the word and its translation; an unknown word gives NotFound.
  const auto answer = vostra::localdict::DictDefine(server, u"hello", {});
  ASSERT_EQ(answer.outcome, vostra::localdict::DictOutcome::Answered) << answer.detail;
  ASSERT_EQ(answer.entries.size(), 1u);
  EXPECT_EQ(answer.entries[0].name, vostra::FromUtf8(vostra::sim::kDictDatabaseName));
  std::u16string lines;
  for (const auto& line : answer.entries[0].lines) lines += line + u"\n";
  EXPECT_NE(lines.find(u"hello"), std::u16string::npos) << vostra::ToUtf8(lines);
  EXPECT_NE(lines.find(u"你好"), std::u16string::npos) << vostra::ToUtf8(lines);
  EXPECT_EQ(vostra::localdict::DictDefine(server, u"qwxzy", {}).outcome,
            vostra::localdict::DictOutcome::NotFound);
  simulator.Stop();
}

TEST(SimulatorDictServer, AnswersEachCommandAsTheProtocolSays) {
  // Answer handles one command line and sets quit only for the quit command.
  const vostra::sim::DictProtocolServer server(vostra::sim::Vocabulary::BuiltIn(), nullptr);
  const struct {
    const char* line;
    const char* answerStart;
    bool quit;
  } cases[] = {
      {"CLIENT vostra", "250 ", false},
      {"quit", "221 ", true},
      {"DEFINE * hello", "150 1 definitions retrieved\r\n151 \"hello\" vostra-sim ", false},
      {"DEFINE vostra-sim \"hel\\lo\"", "150 ", false},  // a backslash keeps the next letter
      {"define ! 'hello'", "150 ", false},
      {"DEFINE * qwxzy", "552 ", false},
      {"DEFINE other hello", "550 ", false},
      {"DEFINE * \"hello", "501 ", false},  // the quote is not closed
      {"DEFINE", "501 ", false},
      {"SHOW DB", "500 ", false},
      {"", "500 ", false},
  };
  // Every answer ends with CRLF, and a 150 answer closes its text with a lone "." line and "250
  // ok". The cases show that command names are case-insensitive, single quotes work like double
  // ones, an unknown database gives 550, a word with no match gives 552, an unclosed quote or a
  // missing word gives 501, and an unknown command or an empty line gives 500.
  for (const auto& c : cases) {
    bool quit = false;
    const std::string answer = server.Answer(c.line, quit);
    EXPECT_TRUE(answer.starts_with(c.answerStart)) << c.line << "\n" << answer;
    EXPECT_TRUE(answer.ends_with("\r\n")) << c.line;
    EXPECT_EQ(quit, c.quit) << c.line;
    if (answer.starts_with("150 ")) {
      EXPECT_TRUE(answer.ends_with("\r\n.\r\n250 ok\r\n")) << answer;
    }
  }
}

}  // namespace
