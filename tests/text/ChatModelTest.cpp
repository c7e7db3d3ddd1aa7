// AI翻译 against a local server that streams its answer as a language model's chat interface
// does ("data:" events until [DONE]), and the streaming transfer underneath it: pieces are
// handed over as they arrive, Cancel ends a stream at once, and the model's own time limit
// ([network] ModelTimeout) applies instead of the services' one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "../support/FixtureServer.h"
#include "../support/PluginHarness.h"
#include "TextServices.h"
#include "common/TextCodec.h"
#include "engines/text/TextEngines.h"
#include "plugin-runtime/ResultJson.h"
#include "web/ServiceKeys.h"
#include "web/HttpClient.h"
#include "web/ServiceConfig.h"

namespace vostra::test {
namespace {

using Json = nlohmann::json;
constexpr int32_t kZh = 2052, kEn = 1033;
constexpr char kPath[] = "/v1/chat/completions";

// One event of a streamed chat answer with this content.
std::string Delta(const std::string& content, const char* finish = nullptr) {
  Json chunk = {
      {"id", "chatcmpl-9"},
      {"object", "chat.completion.chunk"},
      {"model", "qwen2.5:7b"},
      {"choices", Json::array({{{"index", 0},
                                {"delta", {{"role", "assistant"}, {"content", content}}},
                                {"finish_reason", finish ? Json(finish) : Json(nullptr)}}})}};
  return "data: " + chunk.dump() + "\n\n";
}
const std::string kDone = "data: [DONE]\n\n";

// A server whose answer is a script of pieces written one by one; at a hold the stream waits
// until the test releases it or the client goes away.
class StreamServer {
 public:
  struct Step {
    std::string piece;
    bool hold = false;  // wait here (after the piece) until Release()
    int pauseMs = 0;    // wait this long after the piece
  };

  StreamServer() {
    server_.Post(".*", [this](const httplib::Request&, httplib::Response& res) {
      std::vector<Step> steps;
      int status;
      {
        std::lock_guard lock(mutex_);
        steps = steps_;
        status = status_;
      }
      res.status = status;
      if (status >= 400) {
        res.set_content(steps.empty() ? "" : steps[0].piece, "application/json");
        return;
      }
      res.set_chunked_content_provider(
          contentType_, [this, steps](size_t, httplib::DataSink& sink) {
            for (const Step& step : steps) {
              if (!step.piece.empty() && !sink.write(step.piece.data(), step.piece.size()))
                return false;
              if (step.pauseMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(step.pauseMs));
              if (step.hold && !Hold(sink)) return false;
            }
            sink.done();
            return true;
          });
    });
    server_.Start();
  }
  ~StreamServer() {
    Release();
    server_.Stop();
  }

  void Script(std::vector<Step> steps, int status = 200) {
    std::lock_guard lock(mutex_);
    steps_ = std::move(steps);
    status_ = status;
  }
  void SetContentType(std::string type) { contentType_ = std::move(type); }
  // Ends every hold, now and later.
  void Release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }
  // Waits until a stream reached a hold.
  bool WaitHeld(int timeoutMs = 5000) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [this] { return held_ > 0; });
  }
  // Waits until a held stream found its client gone.
  bool WaitClientLeft(int timeoutMs = 5000) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [this] { return left_ > 0; });
  }
  std::string Base() const { return server_.Base(); }
  std::vector<RecordedRequest> Requests() { return server_.Requests(); }

 private:
  bool Hold(httplib::DataSink& sink) {
    std::unique_lock lock(mutex_);
    ++held_;
    changed_.notify_all();
    while (!released_) {
      changed_.wait_for(lock, std::chrono::milliseconds(20));
      if (!sink.is_writable()) {
        ++left_;
        changed_.notify_all();
        return false;
      }
    }
    return true;
  }

  FixtureServer server_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Step> steps_;
  int status_ = 200;
  std::string contentType_ = "text/event-stream";
  bool released_ = false;
  int held_ = 0;
  int left_ = 0;
};

struct RunResult {
  std::vector<std::u16string> documents;
  RunOutcome outcome;
  std::string Code() const {
    if (outcome.kind == Outcome::HttpStatus) return "HTTP " + std::to_string(outcome.httpStatus);
    return std::string(OutcomeCode(outcome.kind));
  }
};

std::u16string Answered(const std::string& translation) {
  return ResultDocument(0, true, u"AI翻译", TextElements(U16(translation)));
}

class ChatModelTest : public ::testing::Test {
 protected:
  void SetUp() override { Configure("Timeout=3\nConnectTimeout=2\nModelTimeout=5\n"); }
  void Configure(const std::string& network) {
    folder_.WriteFile("files/services.ini",
                      "[TextTS]\nAI翻译=" + server_.Base() + "/v1\n[network]\n" + network);
    folder_.WriteFile("files/keys.ini", "[AI翻译]\nmodel=qwen2.5:7b\n");
    web::ServiceConfig::Reload();
    ServiceKeys::Reload();
  }
  std::unique_ptr<TWebTranslate> Engine() {
    auto engine = text::ChatModelTS().EngineClass();
    engine->Init();
    return engine;
  }
  RunResult Run(const std::u16string& text = u"hello 世界") {
    auto engine = Engine();
    Collector collector;
    RunGate gate;
    const RunRequest request{text, kEn, kZh, {}, {&Collector::OnResult, &collector}};
    engine->RunEngineOnWorker(0, request, gate);
    return {collector.Results(), engine->LastOutcome()};
  }

  TempProgramFolder folder_;
  StreamServer server_;
};

// The events' contents make the translation, however the stream is cut into pieces: inside a
// line, inside a UTF-8 character, between the CR and LF of a line end; with LF, CR LF or CR line
// ends; comments and event names between.
TEST_F(ChatModelTest, StreamedPiecesMakeTheTranslation) {
  const std::string lines = ": keep-alive\n\n" + Delta("\"\"\"\n") + "event: message\n" +
                            Delta("你好") + Delta("，世界") + Delta("\n\"\"\"") +
                            Delta("", "stop") + kDone;
  for (const std::string ending : {"\n", "\r\n", "\r"}) {
    SCOPED_TRACE(ending == "\r" ? "CR" : ending == "\n" ? "LF" : "CR LF");
    std::string stream;
    for (const char c : lines) stream += c == '\n' ? ending : std::string(1, c);
    std::vector<StreamServer::Step> steps;
    for (size_t at = 0; at < stream.size(); at += 7)
      steps.push_back({stream.substr(at, 7), false, 1});
    server_.Script(steps);
    const RunResult run = Run();
    EXPECT_EQ(run.Code(), "answered") << run.outcome.detail;
    ASSERT_EQ(run.documents.size(), 1u);
    EXPECT_EQ(ToUtf8(run.documents[0]), ToUtf8(Answered("你好，世界")));
  }
  // The fixture a model's stream looks like, in one piece.
  server_.Script({{Fixture("keyed/chat-stream.txt")}});
  EXPECT_EQ(ToUtf8(Run().documents.at(0)), ToUtf8(Answered("你好，世界")));
}

// Quotation marks the model put around its answer go; those of a quoted text stay.
TEST_F(ChatModelTest, SurroundingQuotesAreRemoved) {
  const std::vector<std::tuple<std::u16string, std::string, std::string>> cases = {
      {u"hello", "\"\"\"\n你好\n\"\"\"", "你好"},
      {u"hello", "\"你好\"", "你好"},
      {u"hello", "“你好”", "你好"},
      {u"hello", "  你好 \n", "你好"},
      {u"\"hello\"", "\"你好\"", "\"你好\""},
      {u"hello", "他说\"你好\"", "他说\"你好\""},
  };
  for (const auto& [text, answer, expected] : cases) {
    SCOPED_TRACE(answer);
    server_.Script({{Delta(answer) + kDone}});
    const RunResult run = Run(text);
    ASSERT_EQ(run.documents.size(), 1u);
    EXPECT_EQ(ToUtf8(run.documents[0]), ToUtf8(Answered(expected)));
  }
}

// Streams that end wrong, error events, error answers, and a service that answers at once.
TEST_F(ChatModelTest, WhatIsNotATranslation) {
  struct Case {
    std::vector<StreamServer::Step> steps;
    int status;
    std::string outcome, detail;
  };
  const std::vector<Case> cases = {
      {{{Delta("你好")}}, 200, "unreadable", "ended early"},
      {{{Delta("你好") + "data: {\"choices\":[{\"delta\"\n\n" + kDone}},
       200,
       "unreadable",
       "not JSON"},
      {{{"data: {\"error\":{\"message\":\"the model ran out of memory\"}}\n\n" + kDone}},
       200,
       "unreadable",
       "the model ran out of memory"},
      {{{Delta("  ", "stop") + kDone}}, 200, "not-found", "blank"},
      {{{Fixture("keyed/chat-unauthorized.json")}}, 401, "HTTP 401", "Incorrect API key provided"},
      {{{Fixture("keyed/chat-no-model.json")}}, 404, "HTTP 404", "model \"qwen2.5:7b\" not found"},
      {{{"{\"error\":\"model requires more system memory\"}"}},
       500,
       "HTTP 500",
       "more system memory"},
      {{{"<html><body>Bad gateway</body></html>"}}, 200, "unreadable", "neither a stream nor JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outcome + " " + c.steps[0].piece.substr(0, 50));
    server_.Script(c.steps, c.status);
    const RunResult run = Run();
    EXPECT_EQ(run.Code(), c.outcome);
    EXPECT_NE(run.outcome.detail.find(c.detail), std::string::npos) << run.outcome.detail;
    EXPECT_EQ(run.documents.at(0), ResultDocument(0, false, u"AI翻译", TextElements(u"")));
  }
  // A service that ignores "stream" and answers with the whole completion.
  server_.SetContentType("application/json");
  server_.Script({{Fixture("keyed/chat-whole.json")}});
  EXPECT_EQ(ToUtf8(Run().documents.at(0)), ToUtf8(Answered("你好，世界")));
}

// Cancel during the stream: the transfer ends at once, while the server still holds the stream
// open, the run is cancelled and delivers nothing.
TEST_F(ChatModelTest, CancelEndsTheStreamAtOnce) {
  server_.Script({{Delta("你"), true}, {Delta("好", "stop") + kDone}});
  auto engine = Engine();
  Collector collector;
  RunGate gate;
  engine->StartWorker({u"hello", kEn, kZh, {}, {&Collector::OnResult, &collector}}, gate);
  ASSERT_TRUE(server_.WaitHeld());
  engine->CancelRun();
  EXPECT_TRUE(gate.WaitIdle(5000));
  EXPECT_EQ(engine->LastOutcome().kind, Outcome::Cancelled);
  EXPECT_TRUE(collector.Results().empty());
  // The server, still holding its stream, finds the client gone.
  EXPECT_TRUE(server_.WaitClientLeft());
}

// A model has [network] ModelTimeout for its whole answer, not the services' Timeout.
TEST_F(ChatModelTest, TheModelsOwnTimeLimit) {
  Configure("Timeout=1\nConnectTimeout=1\nModelTimeout=6\n");
  server_.Script(
      {{Delta("你好"), false, 700}, {Delta("，"), false, 700}, {Delta("世界", "stop") + kDone}});
  const RunResult slow = Run();
  EXPECT_EQ(slow.Code(), "answered") << slow.outcome.detail;

  Configure("Timeout=20\nConnectTimeout=2\nModelTimeout=1\n");
  server_.Script({{Delta("你好"), true}});
  EXPECT_EQ(Run().Code(), "timed-out");
}

// --- the streaming transfer ---

// Pieces are handed over as they arrive: the first one while the server still holds the rest.
TEST_F(ChatModelTest, PiecesArriveBeforeTheAnswerEnds) {
  server_.Script({{"first ", true}, {"second"}});
  RunControl control;
  web::HttpSession session(&control);
  web::HttpRequest request;
  request.method = "POST";
  request.url = server_.Base() + kPath;
  std::string received;
  bool firstWhileHeld = false;
  const web::HttpResponse answer = session.PerformStreaming(request, [&](std::string_view piece) {
    received += piece;
    if (received == "first ") {
      firstWhileHeld = server_.WaitHeld(0);
      server_.Release();
    }
    return true;
  });
  EXPECT_TRUE(firstWhileHeld);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(received, "first second");
  EXPECT_TRUE(answer.body.empty());
  const auto log = control.Transfers();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].bytes, 12u);
  EXPECT_EQ(log[0].failure, TransferFailure::None);
}

// An error answer is kept whole for the caller to read; a receiver that has had enough ends
// the transfer, which still counts as answered.
TEST_F(ChatModelTest, ErrorAnswersAreKeptAndAReceiverMayStop) {
  web::HttpRequest request;
  request.method = "POST";
  request.url = server_.Base() + kPath;
  server_.Script({{"{\"error\":\"no\"}"}}, 403);
  int calls = 0;
  web::HttpSession session;
  web::HttpResponse answer = session.PerformStreaming(request, [&](std::string_view) {
    ++calls;
    return true;
  });
  EXPECT_EQ(answer.status, 403);
  EXPECT_EQ(answer.body, "{\"error\":\"no\"}");
  EXPECT_EQ(calls, 0);

  server_.Script({{"enough", true}, {"never read"}});
  RunControl control;
  web::HttpSession stopping(&control);
  answer = stopping.PerformStreaming(request, [&](std::string_view) { return false; });
  EXPECT_EQ(answer.status, 200);
  ASSERT_EQ(control.Transfers().size(), 1u);
  EXPECT_EQ(control.Transfers()[0].failure, TransferFailure::None);
}

}  // namespace
}  // namespace vostra::test
