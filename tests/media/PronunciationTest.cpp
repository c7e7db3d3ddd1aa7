// The online pronunciation against a local fixture of the dictionary service: a real MP3 (made
// with sox and lame at test time) comes back whole and decodes with Qt Multimedia; each way the
// request can fail has its outcome.
#include "host/media/Pronunciation.h"

#include <QAudioBuffer>
#include <QAudioDecoder>
#include <QBuffer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <mutex>

#include "common/TextCodec.h"

#include "tests/media/MediaTestSupport.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/LocalPorts.h"
#include "tests/support/PluginHarness.h"
#include "web/ServiceConfig.h"

namespace vostra::host {
namespace {

using vostra::test::FixtureServer;
using vostra::test::RunProgram;

// Half a second of a 440 Hz tone as MP3, made by Debian's sox and lame.
std::string MakeMp3() {
  // Both files live only in this temporary folder; just the MP3 bytes leave the function.
  vostra::test::TempDir dir;
  const std::string wav = (dir.Path() / "tone.wav").string(),
                    mp3 = (dir.Path() / "tone.mp3").string();
  // sox makes the tone from nothing (-n): 22050 Hz, one channel, 0.5 s of a 440 Hz sine. That is
  // about 11025 frames, the length the decode check later expects.
  const auto sox =
      RunProgram({"sox", "-n", "-r", "22050", "-c", "1", wav, "synth", "0.5", "sine", "440"});
  // EXPECT rather than ASSERT, since gtest's ASSERT cannot sit in a function that returns a value;
  // a failed tool still fails the run, and the LooksLikeMp3 check catches the bad bytes.
  EXPECT_EQ(sox.status, 0) << sox.err;
  // lame encodes at 32 kbit/s; --quiet keeps its progress out of the test output.
  const auto lame = RunProgram({"lame", "--quiet", "-b", "32", wav, mp3});
  EXPECT_EQ(lame.status, 0) << lame.err;
  return vostra::test::ReadFileBytes(mp3);
}

// finished becomes true only through the finished signal; error is set on a decoder error, on the
// time guard, or when no decoder exists.
struct Decoded {
  bool finished = false;
  std::string error;
  int sampleRate = 0;
  qint64 frames = 0;
  double peak = 0;  // of the first channel, 0..1
  // Divides the summed frames by the rate of the last buffer; with no buffer the rate is still 0,
  // so it returns 0 instead of dividing by zero. For example, 11025 frames at 22050 Hz give 0.5 s.
  double Seconds() const { return sampleRate ? double(frames) / sampleRate : 0; }
};

// Decodes the bytes as the desktop will: Qt Multimedia's decoder reading from memory.
Decoded DecodeWithQt(const std::string& bytes) {
  Decoded decoded;
  // The QBuffer reads data in place, so data must outlive source and decoder; all three are
  // locals, and the decoder is stopped before they go.
  QByteArray data = QByteArray::fromStdString(bytes);
  QBuffer source(&data);
  source.open(QIODevice::ReadOnly);
  QAudioDecoder decoder;
  // Without a usable decoder the error comes back with finished false, so the caller's ASSERT
  // prints the reason.
  if (!decoder.isSupported()) {
    decoded.error = "Qt Multimedia has no audio decoder here";
    return decoded;
  }
  // Mono float at the tone's own 22050 Hz lets the float branch below read the samples directly.
  QAudioFormat format;
  format.setChannelCount(1);
  format.setSampleRate(22050);
  format.setSampleFormat(QAudioFormat::Float);
  decoder.setAudioFormat(format);
  decoder.setSourceDevice(&source);
  QEventLoop loop;
  // Each bufferReady reads one buffer and adds its frames. peak keeps the largest absolute value
  // of each frame's first-channel sample, at index i times the channel count.
  QObject::connect(&decoder, &QAudioDecoder::bufferReady, &loop, [&] {
    const QAudioBuffer buffer = decoder.read();
    decoded.sampleRate = buffer.format().sampleRate();
    decoded.frames += buffer.frameCount();
    // If the decoder delivers another sample format, peak stays 0 and the tone check fails, while
    // the duration check still works.
    if (buffer.format().sampleFormat() == QAudioFormat::Float) {
      const float* samples = buffer.constData<float>();
      for (qsizetype i = 0; i < buffer.frameCount(); ++i)
        decoded.peak =
            std::max(decoded.peak, double(std::abs(samples[i * buffer.format().channelCount()])));
    }
  });
  // finished, error and the timer all quit the same loop; whichever comes first decides the
  // result.
  QObject::connect(&decoder, &QAudioDecoder::finished, &loop, [&] {
    decoded.finished = true;
    loop.quit();
  });
  QObject::connect(&decoder, qOverload<QAudioDecoder::Error>(&QAudioDecoder::error), &loop, [&] {
    decoded.error = decoder.errorString().toStdString();
    loop.quit();
  });
  // Only a guard against a decoder that never reports: no test result depends on it.
  QTimer::singleShot(60'000, &loop, [&] {
    decoded.error = "the decoder did not finish";
    loop.quit();
  });
  // Started only after every connection exists, so no early signal is lost; exec blocks until a
  // handler quits.
  decoder.start();
  loop.exec();
  decoder.stop();
  return decoded;
}

// The MP3 is made once per suite: created in SetUpTestSuite and deleted in TearDownTestSuite.
// Mp3() is valid only between those two calls.
class PronunciationTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { mp3_ = new std::string(MakeMp3()); }
  static void TearDownTestSuite() { delete mp3_; }

  // services.ini with the base address of the dictionary service and short time limits.
  void UseServices(const std::string& base, const std::string& extraNetwork = "") {
    // With an empty base the address line is left out, which gives the NotConfigured case.
    // extraNetwork lands under [network] because that section comes last. Reload makes the new
    // file count for the next fetch.
    folder_.WriteFile("files/services.ini",
                      "[DictTS]\n" + (base.empty() ? std::string() : "有道词典=" + base + "\n") +
                          "[network]\nTimeout=2\nConnectTimeout=2\n" + extraNetwork);
    web::ServiceConfig::Reload();
  }
  // Resets to an empty services.ini so no address or proxy carries over into the next test.
  void TearDown() override {
    folder_.WriteFile("files/services.ini", "");
    web::ServiceConfig::Reload();
  }

  static const std::string& Mp3() { return *mp3_; }
  vostra::test::TempProgramFolder folder_;

 private:
  static std::string* mp3_;
};
std::string* PronunciationTest::mp3_ = nullptr;

TEST_F(PronunciationTest, FetchesTheRecordingOfEachAccentAndItDecodes) {
  // Stops at once if sox or lame produced something that is not an MP3.
  ASSERT_TRUE(LooksLikeMp3(Mp3()));
  FixtureServer server;
  server.Serve("/dictvoice", Mp3(), "audio/mpeg");
  server.Start();
  UseServices(server.Base());

  // ClearRequests makes the request list hold only this accent's fetch; type is 1 for UK and 2 for
  // US.
  for (const auto accent : {PronunciationAccent::UK, PronunciationAccent::US}) {
    server.ClearRequests();
    const PronunciationAudio audio = FetchYoudaoPronunciation(u"hello", accent);
    ASSERT_EQ(audio.outcome.kind, Outcome::Answered) << audio.outcome.detail;
    EXPECT_EQ(audio.bytes, Mp3());
    EXPECT_EQ(audio.contentType, "audio/mpeg");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/dictvoice");
    EXPECT_EQ(requests[0].Query("audio"), "hello");
    EXPECT_EQ(requests[0].Query("type"), accent == PronunciationAccent::UK ? "1" : "2");
    // Exactly one recorded transfer with status 200 means the answer came from a single exchange.
    ASSERT_EQ(audio.outcome.transfers.size(), 1u);
    EXPECT_EQ(audio.outcome.transfers[0].status, 200);

    const Decoded decoded = DecodeWithQt(audio.bytes);
    ASSERT_TRUE(decoded.finished) << decoded.error;
    // The 0.1 s tolerance allows for the padding an MP3 encoder adds at the ends.
    EXPECT_NEAR(decoded.Seconds(), 0.5, 0.1);
    EXPECT_GT(decoded.peak, 0.3);  // the tone, not silence
  }
}

// A space, &, Han characters, +, = and ? must arrive percent-encoded. Only then does the server's
// decoded audio parameter equal the UTF-8 word; an unencoded & or = would split it into other
// parameters.
TEST_F(PronunciationTest, WordsGoIntoTheAddressEncoded) {
  FixtureServer server;
  server.Serve("/dictvoice", Mp3(), "audio/mpeg");
  server.Start();
  UseServices(server.Base());
  for (const std::u16string word : {u"ice cream", u"rock&roll", u"你好", u"a+b=c?"}) {
    server.ClearRequests();
    EXPECT_EQ(FetchYoudaoPronunciation(word, PronunciationAccent::US).outcome.kind,
              Outcome::Answered);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Query("audio"), ToUtf8(word));
    EXPECT_EQ(requests[0].Query("type"), "2");
  }
}

// The proxy answers any path and records each request's target. A request sent through an HTTP
// proxy carries the absolute address as its target, and the .invalid host cannot resolve directly,
// so an answer shows the proxy was used.
TEST_F(PronunciationTest, GoesThroughTheConfiguredProxy) {
  std::vector<std::string> targets;
  std::mutex mutex;
  FixtureServer proxy;
  proxy.Any(".*", [&](const httplib::Request& req, httplib::Response& res) {
    // The handler runs on the fixture server's thread, so targets is guarded here and again before
    // it is read below.
    std::lock_guard lock(mutex);
    targets.push_back(req.target);
    res.set_content(Mp3(), "audio/mpeg");
  });
  proxy.Start();
  UseServices("http://dict.invalid", "Proxy=" + proxy.Base() + "\n");
  const PronunciationAudio audio = FetchYoudaoPronunciation(u"proxy", PronunciationAccent::UK);
  EXPECT_EQ(audio.outcome.kind, Outcome::Answered) << audio.outcome.detail;
  std::lock_guard lock(mutex);
  // The expected target also fixes the order of the parameters, audio then type, and type=1 for
  // UK.
  EXPECT_EQ(targets, std::vector<std::string>{"http://dict.invalid/dictvoice?audio=proxy&type=1"});
}

TEST_F(PronunciationTest, EachFailureHasItsOutcome) {
  FixtureServer server;
  // A 200 answer at the right path whose body is an HTML page must give Unreadable, not Answered.
  server.Serve("/dictvoice", "<html><body>Not here</body></html>", "text/html; charset=utf-8");
  server.Start();
  FixtureServer status404, status429, status500, empty;
  status404.Serve("/dictvoice", "not found", "text/plain", 404);
  status429.Serve("/dictvoice", "slow down", "text/plain", 429);
  status500.Serve("/dictvoice", "oops", "text/plain", 500);
  // An empty 200 answer means the service has no recording, so it maps to NotFound.
  empty.Serve("/dictvoice", "", "audio/mpeg");
  for (auto* s : {&status404, &status429, &status500, &empty}) s->Start();
  // The silent-server case expects TimedOut within the 2 s limits that UseServices writes.
  vostra::test::SilentServer silent;

  struct Case {
    std::string name, base;
    Outcome expected;
    // status stays 0 where no HTTP status is checked.
    long status = 0;
  };
  const Case cases[] = {
      {"html page", server.Base(), Outcome::Unreadable},
      {"404", status404.Base(), Outcome::HttpStatus, 404},
      {"429", status429.Base(), Outcome::TooManyRequests, 429},
      {"500", status500.Base(), Outcome::HttpStatus, 500},
      {"empty answer", empty.Base(), Outcome::NotFound},
      {"closed port", "http://127.0.0.1:" + std::to_string(vostra::test::ClosedPort()),
       Outcome::CannotConnect},
      {"silent server", "http://127.0.0.1:" + std::to_string(silent.Port()), Outcome::TimedOut},
      {"no address", "", Outcome::NotConfigured},
  };
  // Each case rewrites services.ini to point at one failing server; no failure may return any
  // bytes.
  for (const auto& c : cases) {
    UseServices(c.base);
    const PronunciationAudio audio = FetchYoudaoPronunciation(u"hello", PronunciationAccent::UK);
    EXPECT_EQ(OutcomeCode(audio.outcome.kind), OutcomeCode(c.expected)) << c.name;
    EXPECT_TRUE(audio.bytes.empty()) << c.name;
    if (c.status) {
      EXPECT_EQ(audio.outcome.httpStatus, c.status) << c.name;
    }
  }

  // Nothing to pronounce: no request at all.
  UseServices(server.Base());
  // A blank word gives NotFound before anything is sent, as the empty request list shows.
  server.ClearRequests();
  EXPECT_EQ(FetchYoudaoPronunciation(u"  ", PronunciationAccent::UK).outcome.kind,
            Outcome::NotFound);
  EXPECT_TRUE(server.Requests().empty());

  // A cancelled run asks nothing either.
  RunControl control;
  // Aborted before the call, so the fetch returns Cancelled without a request; the list is still
  // empty from the blank-word check.
  control.Abort();
  EXPECT_EQ(FetchYoudaoPronunciation(u"hello", PronunciationAccent::UK, &control).outcome.kind,
            Outcome::Cancelled);
  EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
}  // namespace vostra::host
