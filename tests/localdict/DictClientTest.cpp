// The DICT protocol client against local fixture servers that answer like dictd does,
// including its refusals, and like servers that misbehave.
#include <gtest/gtest.h>

#include "common/TextCodec.h"
#include "localdict/DictClient.h"
#include "LocalDictTestSupport.h"

namespace vostra::localdict {
namespace {

using test::LineServer;
using test::Utf8Lines;

// A greeting in dictd's shape with a 220 status, which every fixture that plays a working server
// sends before it reads anything from the client.
constexpr const char* kBanner =
    "220 fixture dictd 1.13.0/rf on Linux <auth.mime> <1.2.3@fixture>\r\n";

// ParseDictAddress fills s from the fixture's address; on failure EXPECT_TRUE marks the test
// failed but the default DictServer is still returned.
DictServer At(const LineServer& server) {
  DictServer s;
  EXPECT_TRUE(ParseDictAddress(FromUtf8(server.Address()), s, nullptr));
  return s;
}

// Bounds connecting to 2 s and the whole exchange to 5 s, so a fixture that hangs makes a test
// fail instead of stalling it.
DictLimits Quick() {
  DictLimits limits;
  limits.connect = std::chrono::milliseconds(2000);
  limits.total = std::chrono::milliseconds(5000);
  return limits;
}

// Answers CLIENT and DEFINE like dictd, with the given answer to DEFINE, then QUIT.
LineServer::Script Dictd(std::string defineAnswer) {
  // The answer is captured by value because the returned script outlives this call; any command
  // other than CLIENT, DEFINE or QUIT gets a 500, and reading stops when the client closes.
  return [defineAnswer](LineServer::Connection& c) {
    c.Send(kBanner);
    std::string line;
    while (c.ReadLine(line)) {
      if (line.starts_with("CLIENT"))
        c.Send("250 ok\r\n");
      else if (line.starts_with("DEFINE"))
        c.Send(defineAnswer);
      else if (line == "QUIT") {
        // Returning after the 221 ends the connection, as dictd does after QUIT.
        c.Send("221 bye [d/m/c = 0/0/0; 0.000r 0.000u 0.000s]\r\n");
        return;
      } else
        c.Send("500 unknown command\r\n");
    }
  };
}

// Reads CLIENT and DEFINE, sends what is given and hangs up.
LineServer::Script SaysAndHangsUp(std::string answer) {
  // Reads exactly two lines without looking at them, sends 250 and the answer in one write, then
  // returns and closes, so the client's reply stops wherever the answer string ends.
  return [answer](LineServer::Connection& c) {
    c.Send(kBanner);
    std::string line;
    c.ReadLine(line);
    c.ReadLine(line);
    c.Send("250 ok\r\n" + answer);
  };
}

TEST(DictClient, EachDefinitionIsAnEntryWithItsDatabaseDescription) {
  // The answer escapes lines that begin with a dot by doubling it, ends the first definition with
  // an empty line before the terminating dot, quotes the first 151 word but not the second, and
  // ends the second definition's text lines with a bare LF.
  LineServer server([&](LineServer::Connection& c) {
    Dictd(
        "150 2 definitions retrieved\r\n"
        "151 \"lead\" gcide \"The Collaborative International Dictionary of English v.0.48\"\r\n"
        "Lead \\Lead\\ (l[e^]d), n.\r\n"
        "   1. A metal.\r\n"
        "..and a line that began with a dot\r\n"
        "...\r\n"
        "\r\n"
        ".\r\n"
        "151 lead wn \"WordNet (r) 3.0 (2006)\"\r\n"
        "lead\n"
        "    n 1: an advantage held\n"
        ".\r\n"
        "250 ok [d/m/c = 2/0/30; 0.000r 0.000u 0.000s]\r\n")(c);
  });
  const auto answer = DictDefine(At(server), u"lead", Quick());
  ASSERT_EQ(answer.outcome, DictOutcome::Answered) << answer.detail;
  ASSERT_EQ(answer.entries.size(), 2u);
  EXPECT_EQ(ToUtf8(answer.entries[0].name),
            "The Collaborative International Dictionary of English v.0.48");
  // Each doubled leading dot loses one dot ("..." becomes ".."), and the empty line before the
  // terminator does not become an entry line.
  EXPECT_EQ(Utf8Lines(answer.entries[0].lines),
            (std::vector<std::string>{"Lead \\Lead\\ (l[e^]d), n.", "   1. A metal.",
                                      ".and a line that began with a dot", ".."}));
  EXPECT_EQ(ToUtf8(answer.entries[1].name), "WordNet (r) 3.0 (2006)");
  // Lines ended by LF alone are split just like CRLF lines.
  EXPECT_EQ(Utf8Lines(answer.entries[1].lines),
            (std::vector<std::string>{"lead", "    n 1: an advantage held"}));
}

TEST(DictClient, SendsClientDefineAndQuitWithTheWordQuoted) {
  // The fixture records lines on the server's side while the test reads them after DictDefine
  // returns, so both sides take the mutex.
  std::vector<std::string> lines;
  std::mutex mutex;
  LineServer server([&](LineServer::Connection& c) {
    c.Send(kBanner);
    std::string line;
    while (c.ReadLine(line)) {
      {
        std::lock_guard lock(mutex);
        lines.push_back(line);
      }
      if (line.starts_with("CLIENT"))
        c.Send("250 ok\r\n");
      else if (line.starts_with("DEFINE"))
        c.Send("552 no match [d/m/c = 0/0/9; 0.000r 0.000u 0.000s]\r\n");
      else if (line == "QUIT") {
        c.Send("221 bye\r\n");
        return;
      }
    }
  });
  // The expected DEFINE asks database "*", wraps the word in double quotes and puts a backslash
  // before each quote and backslash; the Chinese characters go out as UTF-8. A 552 becomes
  // NotFound with no entries, and QUIT is still sent.
  const auto answer = DictDefine(At(server), u"say \"hi\" \\ 你好", Quick());
  EXPECT_EQ(answer.outcome, DictOutcome::NotFound) << answer.detail;
  EXPECT_TRUE(answer.entries.empty());
  std::lock_guard lock(mutex);
  EXPECT_EQ(lines, (std::vector<std::string>{"CLIENT vostra",
                                             "DEFINE * \"say \\\"hi\\\" \\\\ 你好\"", "QUIT"}));
}

TEST(DictClient, WordsThatCannotBeSentAreRefusedBeforeConnecting) {
  LineServer server(Dictd("552 no match\r\n"));
  for (const std::u16string& word :
       {std::u16string(u""), std::u16string(u"two\r\nlines"), std::u16string(u"tab\there"),
        std::u16string(u"nul\0x", 5), std::u16string(u"del\x7f"), std::u16string(1100, u'a')}) {
    const auto answer = DictDefine(At(server), word, Quick());
    EXPECT_EQ(answer.outcome, DictOutcome::InvalidWord) << ToUtf8(word);
    EXPECT_FALSE(answer.detail.empty());
  }
  // Zero connections shows that every word was refused before any connection was opened.
  EXPECT_EQ(server.Connections(), 0);
}

TEST(DictClient, RefusalsAndBrokenAnswersAreFailuresWithTheReason) {
  struct Case {
    const char* name;
    LineServer::Script script;
    DictOutcome outcome;
    const char* detail;
  };
  // The 530 and 420 lines replace the greeting, the HTTP reply is no greeting at all, and the 550
  // answers DEFINE; each detail is a substring that must appear in answer.detail.
  const std::vector<Case> cases = {
      {"access denied banner", [](auto& c) { c.Send("530 access denied\r\n"); },
       DictOutcome::ProtocolError, "530 access denied"},
      {"temporarily unavailable", [](auto& c) { c.Send("420 Server temporarily unavailable\r\n"); },
       DictOutcome::ProtocolError, "420 Server temporarily unavailable"},
      {"not a DICT server", [](auto& c) { c.Send("HTTP/1.1 400 Bad Request\r\n\r\n"); },
       DictOutcome::ProtocolError, "banner"},
      {"invalid database", Dictd("550 invalid database, use SHOW DB for list\r\n"),
       DictOutcome::ProtocolError, "550 invalid database"},
      // It connected: what broke is the answer.
      {"hanging up mid-answer",
       SaysAndHangsUp("150 1 definitions retrieved\r\n151 \"w\" db \"Db\"\r\ntext\r\n"),
       DictOutcome::ProtocolError, "closed the connection before its answer was complete"},
      {"definitions announced, none sent", Dictd("150 5 definitions retrieved\r\n250 ok\r\n"),
       DictOutcome::ProtocolError, "announced 5 definitions and sent none"},
      {"a flood of one-character lines",
       [](auto& c) {
         // Sends 250 and the start of a definition after reading only CLIENT, then 200000 lines of
         // "x" (600000 bytes); WaitForClose keeps the connection open, so the client has to stop
         // because of size rather than end of stream.
         c.Send(kBanner);
         std::string line;
         c.ReadLine(line);
         c.Send("250 ok\r\n150 1 definitions retrieved\r\n151 \"w\" db \"Db\"\r\n");
         std::string flood;
         for (int i = 0; i < 200000; ++i) flood += "x\r\n";
         c.Send(flood);
         c.WaitForClose();
       },
       DictOutcome::ProtocolError, "too large"},
      {"garbage status", Dictd("hello there\r\n"), DictOutcome::ProtocolError, "unreadable"},
      {"unexpected status inside the answer", Dictd("150 1 definitions retrieved\r\n420 oops\r\n"),
       DictOutcome::ProtocolError, "420 oops"},
      {"endless line",
       [](auto& c) {
         // 200000 bytes with no line ending, held open, so the client must give up on the line's
         // length.
         c.Send(kBanner);
         std::string line;
         c.ReadLine(line);
         c.Send("250 ok\r\n150 1 definitions retrieved\r\n151 \"w\" db \"Db\"\r\n");
         c.Send(std::string(200000, 'x'));
         c.WaitForClose();
       },
       DictOutcome::ProtocolError, "too long"},
  };
  // Each case gets a fresh server; entries must stay empty even where part of a definition already
  // arrived.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LineServer server(c.script);
    const auto answer = DictDefine(At(server), u"word", Quick());
    EXPECT_EQ(answer.outcome, c.outcome)
        << DictOutcomeName(answer.outcome) << ": " << answer.detail;
    EXPECT_NE(answer.detail.find(c.detail), std::string::npos) << answer.detail;
    EXPECT_TRUE(answer.entries.empty());
  }
}

TEST(DictClient, AServerThatNeverAnswersRunsOutOfTime) {
  // The connection is accepted but never greeted, so only the 300 ms total limit can end
  // DictDefine.
  LineServer server([](LineServer::Connection& c) { c.WaitForClose(); });  // no banner
  DictLimits limits;
  limits.total = std::chrono::milliseconds(300);
  const auto answer = DictDefine(At(server), u"word", limits);
  EXPECT_EQ(answer.outcome, DictOutcome::TimedOut) << answer.detail;
}

TEST(DictClient, NobodyListeningCannotConnect) {
  // Nothing listens on the port, and the detail must report the refusal.
  DictServer server{"127.0.0.1", static_cast<uint16_t>(test::FreePort())};
  const auto answer = DictDefine(server, u"word", Quick());
  EXPECT_EQ(answer.outcome, DictOutcome::CannotConnect) << answer.detail;
  EXPECT_NE(answer.detail.find("refused"), std::string::npos) << answer.detail;
}

TEST(DictClient, AbortFromAnotherThreadEndsTheWait) {
  // The client is left waiting for the answer to DEFINE; the abort after 100 ms has to end that
  // wait long before the 60 s limit.
  LineServer server([](LineServer::Connection& c) {
    c.Send(kBanner);
    c.WaitForClose();  // reads CLIENT and DEFINE, answers nothing
  });
  RunControl control;
  DictLimits limits;
  limits.total = std::chrono::seconds(60);
  std::thread aborter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    control.Abort();
  });
  const auto answer = DictDefine(At(server), u"word", limits, &control);
  aborter.join();
  EXPECT_EQ(answer.outcome, DictOutcome::Cancelled) << answer.detail;

  // Aborted before it starts: no connection at all.
  const int before = server.Connections();
  // The control stays aborted, so this call returns Cancelled without opening a connection, as the
  // unchanged count shows.
  EXPECT_EQ(DictDefine(At(server), u"word", limits, &control).outcome, DictOutcome::Cancelled);
  EXPECT_EQ(server.Connections(), before);
}

TEST(DictClient, AddressesOfAnyHostAndPort) {
  struct Case {
    const char* address;
    bool ok;
    const char* host;
    uint16_t port;
  };
  // The scheme is matched without case, the port defaults to 2628, a path or user part is dropped,
  // brackets around an IPv6 host are removed, surrounding spaces are trimmed, and only ports 1 to
  // 65535 written in digits pass.
  const std::vector<Case> cases = {
      {"dict://127.0.0.1:2628", true, "127.0.0.1", 2628},
      {"dict://dict.example.org", true, "dict.example.org", 2628},
      {"DICT://host:26280/d:word:*", true, "host", 26280},
      {"dict://user@host:1", true, "host", 1},
      {"dict://[::1]:2629", true, "::1", 2629},
      {" dict://host ", true, "host", 2628},
      {"http://host:2628", false, "", 0},
      {"dict://", false, "", 0},
      {"dict://host:0", false, "", 0},
      {"dict://host:65536", false, "", 0},
      {"dict://host:12ab", false, "", 0},
      {"dict://[::1", false, "", 0},
  };
  for (const auto& c : cases) {
    DictServer server;
    std::string error;
    // On failure the parser must fill the error text passed through its last argument.
    EXPECT_EQ(ParseDictAddress(FromUtf8(c.address), server, &error), c.ok) << c.address;
    if (c.ok) {
      EXPECT_EQ(server.host, c.host) << c.address;
      EXPECT_EQ(server.port, c.port) << c.address;
    } else {
      EXPECT_FALSE(error.empty());
    }
  }
}

}  // namespace
}  // namespace vostra::localdict
