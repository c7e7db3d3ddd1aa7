// Speech in the desktop program with the real voice (eSpeak NG), the real decoder (Qt Multimedia)
// and a local fixture of the dictionary service; the audio goes to a stand-in output that takes it
// at the pace of a sound card, so that playing, stopping and replacing can be watched. Also the
// buttons the main window gets, and what happens without any audio device.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>

#include "host/gui/speech/SpeechControls.h"
#include "host/gui/base/Actions.h"
#include "host/gui/mainwindow/MainWindow.h"
#include "plugin-runtime/ResultJson.h"
#include "web/ServiceConfig.h"
#include "tests/localdict/MdictWriter.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/media/MediaTestSupport.h"
#include "tests/support/FixtureServer.h"

using namespace vostra;
using namespace vostra::gui;
using host::PronunciationAccent;

namespace {

// What one opened output received.
struct OutputLog {
  // Stays invalid until Open is called, so a log whose output was never opened reports zero
  // seconds.
  QAudioFormat format;
  QByteArray bytes;
  bool stopped = false;

  // durationForBytes gives microseconds, hence the division by 1e6; with a 22050 Hz mono Int16
  // format, 44100 received bytes give 1.0 second.
  double Seconds() const {
    return format.isValid() ? format.durationForBytes(bytes.size()) / 1e6 : 0;
  }
  // The loudest sample, 0..1 (16-bit samples).
  double Peak() const {
    // Reads the bytes as 16-bit samples whatever the format says; an odd trailing byte is dropped
    // by size/2, and std::abs on the promoted int lets -32768 reach exactly 1.0.
    double peak = 0;
    const auto* samples = reinterpret_cast<const int16_t*>(bytes.constData());
    for (qsizetype i = 0; i < bytes.size() / 2; ++i)
      peak = std::max(peak, std::abs(samples[i]) / 32768.0);
    return peak;
  }
};

// An output that takes audio as a sound card plays it: at most what the clock has reached, plus
// a tenth of a second ahead.
class PacedOutput : public TAudioOutput {
 public:
  // The log is shared with the Speaker, so a test can still read what arrived after the controls
  // have dropped this output.
  explicit PacedOutput(std::shared_ptr<OutputLog> log) : log_(std::move(log)) {}
  // Records the format the player asks for and starts the clock that both Write and Drained
  // measure from.
  QString Open(const QAudioFormat& format) override {
    log_->format = format;
    clock_.start();
    return {};
  }
  // The allowance is the bytes for the elapsed time plus 100 ms, minus what was already taken; at
  // 44100 bytes per second, 400 ms in and 20000 bytes taken gives 22050 - 20000 = 2050 bytes.
  qint64 Write(const char* data, qint64 size) override {
    const qint64 allowed =
        log_->format.bytesForDuration((clock_.elapsed() + 100) * 1000) - log_->bytes.size();
    // Clamped at zero so a writer that is ahead of the clock gets nothing taken rather than a
    // negative count, and the count returned can be smaller than size.
    const qint64 take = std::min(size, std::max<qint64>(allowed, 0));
    log_->bytes.append(data, take);
    return take;
  }
  // True once the clock has passed the playing time of everything accepted, so draining finishes
  // roughly when a real card would have played the last byte.
  bool Drained() const override {
    return clock_.elapsed() * 1000 >= log_->format.durationForBytes(log_->bytes.size());
  }
  // Only sets the flag the tests check; the clock keeps running and nothing is discarded.
  void Stop() override { log_->stopped = true; }

 private:
  std::shared_ptr<OutputLog> log_;
  QElapsedTimer clock_;
};

// Controls whose outputs are logged, one log per opened output, and whose notices are kept.
struct Speaker {
  // One entry per call of the output factory, in call order, so index 0 is the first playback of a
  // test and index 1 its replacement.
  std::vector<std::shared_ptr<OutputLog>> outputs;
  QStringList notices;

  // Both lambdas capture this, so the Speaker must outlive the controls; every test declares it
  // before the TSpeechControls so it is destroyed after them.
  TSpeechControls::Services Services() {
    TSpeechControls::Services services;
    services.output = [this] {
      // A fresh log for each opened output, so a replaced playback keeps its own byte count and
      // stopped flag.
      outputs.push_back(std::make_shared<OutputLog>());
      return std::make_unique<PacedOutput>(outputs.back());
    };
    services.notify = [this](const QString& text) { notices << text; };
    return services;
  }
};

// Long enough that stopping after half a second leaves most of it unplayed, which the tests check
// as under ten seconds heard.
const QString kLongText = QStringLiteral(
    "This text is long enough to be read for half a minute or more, so that there is time to stop "
    "it while it plays. It goes on about nothing in particular: the weather, the trains, the price "
    "of bread and the colour of the sky over the harbour in the early morning, when the boats come "
    "back in and the gulls follow them, calling, all the way to the quay and beyond it.");

// Half a second of a 440 Hz tone as MP3, made by Debian's sox and lame.
std::string ToneMp3() {
  // Both files go into one temporary folder; when either program returns a non-zero status an
  // empty string comes back and the callers skip.
  vostra::test::TempDir dir;
  const std::string wav = (dir.Path() / "tone.wav").string(),
                    mp3 = (dir.Path() / "tone.mp3").string();
  if (vostra::test::RunProgram(
          {"sox", "-n", "-r", "22050", "-c", "1", wav, "synth", "0.5", "sine", "440"})
          .status != 0)
    return {};
  // Encodes the WAV at 32 kbit/s; the result is read back as raw bytes to be served by the
  // fixture.
  if (vostra::test::RunProgram({"lame", "--quiet", "-b", "32", wav, mp3}).status != 0) return {};
  return vostra::test::ReadFileBytes(mp3);
}

}  // namespace

// init gives every test a new program folder with no dictionary address, and cleanup drops it, so
// no test sees another's settings.
class SpeechControlsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<vostra::test::TempProgramFolder> folder_;

  // services.ini naming the dictionary service at `base` (none when empty), short time limits.
  void UseDictionaryAt(const std::string& base) {
    folder_->WriteFile("files/services.ini",
                       "[DictTS]\n" + (base.empty() ? std::string() : "有道词典=" + base + "\n") +
                           "[network]\nTimeout=2\nConnectTimeout=2\n");
    // Called after each write so the code under test runs with the file just written.
    web::ServiceConfig::Reload();
  }

 private slots:
  // No address by default, so pronunciation falls back to the local voice unless a test names a
  // server.
  void init() {
    folder_ = std::make_unique<vostra::test::TempProgramFolder>();
    UseDictionaryAt("");
  }
  void cleanup() {
    // The folder goes first and Reload follows, so the configuration is not left naming the
    // fixture server of a finished test.
    folder_.reset();
    web::ServiceConfig::Reload();
  }

  void TheLocalVoiceIsHeardToTheEnd() {
    Speaker speaker;
    TSpeechControls controls(speaker.Services());
    // Counts starts on the player itself: one request, one start.
    QSignalSpy started(&controls.Player(), &TAudioPlayer::Started);
    QSignalSpy ended(&controls, &TSpeechControls::Ended);
    controls.Speak(QStringLiteral("Hello, this is the local voice."), "en");
    QVERIFY(controls.Active());
    // Ended carries true here, for speech that ran to its end; Stop makes it false in the tests
    // below.
    QVERIFY(ended.wait(20'000));
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended[0][0].toBool(), true);
    QCOMPARE(started.size(), 1);
    QVERIFY(!controls.Active());
    // A single utterance opens a single output.
    QCOMPARE(speaker.outputs.size(), size_t(1));
    const OutputLog& out = *speaker.outputs[0];
    QCOMPARE(out.format.channelCount(), 1);
    QCOMPARE(out.format.sampleFormat(), QAudioFormat::Int16);
    // A whole sentence should last more than a second; the actual value is printed on failure.
    QVERIFY2(out.Seconds() > 1.0, qPrintable(QString::number(out.Seconds())));
    QVERIFY(out.Peak() > 0.1);  // speech, not silence
    QVERIFY(speaker.notices.isEmpty());
  }

  void StopDuringPlaybackEndsItAtOnce() {
    Speaker speaker;
    TSpeechControls controls(speaker.Services());
    QSignalSpy ended(&controls, &TSpeechControls::Ended);
    QSignalSpy active(&controls, &TSpeechControls::ActiveChanged);
    controls.Speak(kLongText, "en");
    // The output takes at most 0.1 s beyond the clock, so half a second received means playback
    // has been running for about 0.4 s.
    QTRY_VERIFY_WITH_TIMEOUT(!speaker.outputs.empty() && speaker.outputs[0]->Seconds() > 0.5,
                             10'000);
    // Stop acts synchronously: the checks that follow run without the event loop turning.
    controls.Stop();
    // At once: not after the rest of the text.
    QVERIFY(!controls.Active());
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended[0][0].toBool(), false);
    // The last ActiveChanged carries false, matching Active() after the stop.
    QCOMPARE(active.last()[0].toBool(), false);
    QVERIFY(speaker.outputs[0]->stopped);
    const qsizetype heard = speaker.outputs[0]->bytes.size();
    // Turns the event loop for half a second; an unchanged byte count shows no writes reach the
    // stopped output.
    QTest::qWait(500);
    QCOMPARE(speaker.outputs[0]->bytes.size(), heard);  // nothing more arrives
    QVERIFY(speaker.outputs[0]->Seconds() < 10);        // far from the whole text
    QCOMPARE(speaker.outputs.size(), size_t(1));
    QCOMPARE(ended.size(), 1);

    // Stopping again, or with nothing under way, changes nothing.
    controls.Stop();
    // A second Stop emits no further Ended.
    QCOMPARE(ended.size(), 1);
    // The voice is free for the next request.
    controls.Speak(QStringLiteral("Again."), "en");
    // The next request plays to its end, so Stop left nothing held.
    QVERIFY(ended.wait(20'000));
    QCOMPARE(ended.last()[0].toBool(), true);
  }

  void ANewRequestEndsTheOnePlaying() {
    Speaker speaker;
    TSpeechControls controls(speaker.Services());
    QSignalSpy ended(&controls, &TSpeechControls::Ended);
    controls.Speak(kLongText, "en");
    QTRY_VERIFY_WITH_TIMEOUT(!speaker.outputs.empty() && speaker.outputs[0]->Seconds() > 0.3,
                             10'000);
    // The new request stops the first output before Speak returns; the replaced request never
    // emits Ended.
    controls.Speak(QStringLiteral("你好"), "cmn");
    QVERIFY(speaker.outputs[0]->stopped);
    QVERIFY(ended.wait(20'000));
    QCOMPARE(ended.size(), 1);  // only the second ends; the first was replaced
    QCOMPARE(ended[0][0].toBool(), true);
    QCOMPARE(speaker.outputs.size(), size_t(2));
    QVERIFY(speaker.outputs[0]->Seconds() < 10);
    // The second output holds only the short phrase: more than 0.2 s and under 5 s.
    QVERIFY(speaker.outputs[1]->Seconds() > 0.2 && speaker.outputs[1]->Seconds() < 5);
  }

  void ThePronunciationRecordingIsDecodedAndPlayed() {
    const std::string mp3 = ToneMp3();
    // Without sox and lame there is no recording to serve, so the test is skipped rather than
    // failed.
    if (mp3.empty()) QSKIP("sox and lame make the test recording");
    vostra::test::FixtureServer server;
    server.Serve("/dictvoice", mp3, "audio/mpeg");
    server.Start();
    UseDictionaryAt(server.Base());

    // Each accent gets its own Speaker and controls, and ClearRequests lets the request check
    // count just that accent's fetch.
    for (const auto accent : {PronunciationAccent::UK, PronunciationAccent::US}) {
      Speaker speaker;
      TSpeechControls controls(speaker.Services());
      QSignalSpy ended(&controls, &TSpeechControls::Ended);
      server.ClearRequests();
      // The word is padded with spaces; the request's audio parameter shows it trimmed to "hello".
      controls.Pronounce(QStringLiteral(" hello "), accent);
      QVERIFY(ended.wait(20'000));
      QCOMPARE(ended[0][0].toBool(), true);
      QVERIFY2(speaker.notices.isEmpty(), qPrintable(speaker.notices.join('\n')));
      const auto requests = server.Requests();
      QCOMPARE(requests.size(), size_t(1));
      QCOMPARE(requests[0].Query("audio"), std::string("hello"));
      // The accent reaches the service as the type parameter: 1 for UK, 2 for US.
      QCOMPARE(requests[0].Query("type"),
               std::string(accent == PronunciationAccent::UK ? "1" : "2"));
      // The tone, decoded: half a second, loud.
      QCOMPARE(speaker.outputs.size(), size_t(1));
      const OutputLog& out = *speaker.outputs[0];
      // The decoded length must lie within 0.1 s of the half-second tone.
      QVERIFY2(std::abs(out.Seconds() - 0.5) < 0.1, qPrintable(QString::number(out.Seconds())));
      // A loud tone shows real decoded samples rather than silence.
      QVERIFY(out.Peak() > 0.3);
    }
  }

  void TheRecordingOfTheAccentIsPicked() {
    auto recording = [](const char* reference) {
      // Only the reference differs between recordings; the accent is read from it.
      return localdict::Recording{u"D", reference, {}};
    };
    const std::vector<localdict::Recording> both = {recording("sound://hello_us.mp3"),
                                                    recording("sound://uk/hello.mp3")};
    // "uk/" in the path marks UK and "_us" in the name marks US, each picked over the other.
    QCOMPARE(PickRecording(both, PronunciationAccent::UK), &both[1]);
    QCOMPARE(PickRecording(both, PronunciationAccent::US), &both[0]);
    const std::vector<localdict::Recording> plain = {recording("sound://bre/x.mp3"),
                                                     recording("sound://hello.mp3")};
    // "bre/" counts as UK, and for US the one named for neither accent is taken.
    QCOMPARE(PickRecording(plain, PronunciationAccent::UK), &plain[0]);
    QCOMPARE(PickRecording(plain, PronunciationAccent::US), &plain[1]);  // named for neither
    const std::vector<localdict::Recording> american = {recording("sound://AmE/hello.spx")};
    // A recording marked only as American is never offered for UK, and an empty list gives
    // nullptr.
    QCOMPARE(PickRecording(american, PronunciationAccent::UK), nullptr);
    QCOMPARE(PickRecording({}, PronunciationAccent::US), nullptr);
  }

  // A dictionary's own recording (sound:// in its article, the file in its .mdd) comes before the
  // service; one that cannot be played gives the local voice and says whose it was.
  void ADictionaryRecordingComesFirst() {
    // Serves the same tone as the service would, so the later empty request list proves the
    // dictionary's recording was used instead.
    const std::string mp3 = ToneMp3();
    if (mp3.empty()) QSKIP("sox and lame make the test recording");
    vostra::test::FixtureServer server;
    server.Serve("/dictvoice", mp3, "audio/mpeg");
    server.Start();
    UseDictionaryAt(server.Base());
    vostra::test::TempDir dicts;
    auto write = [&](const char* name, const std::string& bytes) {
      // Binary mode keeps the MDict bytes unchanged.
      std::ofstream(dicts.Path() / name, std::ios::binary) << bytes;
    };
    vostra::test::MdictWriterOptions o;
    // The title is what the notice names when this dictionary's recording fails.
    o.title = "学习词典";
    // One article for "hello" linking two recordings, one per accent.
    write("learn.mdx", vostra::test::WriteMdict({{"hello",
                                                  "hello <a href=\"sound://uk/hello.mp3\">英</a>"
                                                  "<a href=\"sound://us/hello.mp3\">美</a>"}},
                                                o));
    o.resources = true;
    // The resource keys match the two references with backslash paths; the UK file holds the tone,
    // the US file a short ID3 marker and 300 filler bytes that cannot decode.
    write("learn.mdd", vostra::test::WriteMdict({{"\\uk\\hello.mp3", mp3},
                                                 {"\\us\\hello.mp3", std::string("ID3\x03", 4) +
                                                                         std::string(300, '\x55')}},
                                                o));
    // Folder1 names the temporary folder, so the article and its resources are found there.
    folder_->WriteFile("files/cnfg.ini",
                       "[LocalDicts]\nStandardFolders=0\nFolder1=" + dicts.Path().string() + "\n");

    Speaker speaker;
    TSpeechControls controls(speaker.Services());
    QSignalSpy ended(&controls, &TSpeechControls::Ended);
    // "Hello" with a capital still finds the article written under "hello".
    controls.Pronounce(QStringLiteral("Hello"), PronunciationAccent::UK);
    QVERIFY(ended.wait(20'000));
    QVERIFY2(speaker.notices.isEmpty(), qPrintable(speaker.notices.join('\n')));
    // The service was never asked: the dictionary's UK recording came first and played the
    // half-second tone.
    QVERIFY(server.Requests().empty());
    QCOMPARE(speaker.outputs.size(), size_t(1));
    QVERIFY2(std::abs(speaker.outputs[0]->Seconds() - 0.5) < 0.1,
             qPrintable(QString::number(speaker.outputs[0]->Seconds())));

    // The US recording fails to decode; the single notice begins with the dictionary's title, and
    // the service is still not consulted.
    controls.Pronounce(QStringLiteral("hello"), PronunciationAccent::US);
    QVERIFY(ended.wait(30'000));
    QCOMPARE(speaker.notices.size(), 1);
    QVERIFY2(speaker.notices[0].startsWith(QStringLiteral("学习词典的发音无法播放（")),
             qPrintable(speaker.notices[0]));
    QVERIFY(server.Requests().empty());
  }

  // Without a recording the local voice speaks the word, and the user hears why.
  void PronunciationFallsBackToTheLocalVoice_data() {
    // Each row sets up one behaviour of the service, with the expected start of the notice it
    // causes.
    QTest::addColumn<QString>("service");  // what the dictionary service does
    QTest::addColumn<QString>("notice");   // how the notice begins
    QTest::newRow("no address") << "none"
                                << "没有设置有道词典的地址";
    QTest::newRow("error status") << "503"
                                  << "有道词典的发音取不到（HTTP 503）";
    QTest::newRow("not audio") << "html"
                               << "有道词典的发音取不到（";
    QTest::newRow("broken recording") << "broken"
                                      << "有道词典的发音无法播放（";
    QTest::newRow("closed port") << "closed"
                                 << "有道词典的发音取不到（";
  }
  void PronunciationFallsBackToTheLocalVoice() {
    QFETCH(QString, service);
    QFETCH(QString, notice);
    vostra::test::FixtureServer server;
    // Only the rows that need a route get one; "none" and "closed" serve nothing.
    if (service == "503") server.Serve("/dictvoice", "busy", "text/plain", 503);
    if (service == "html")
      server.Serve("/dictvoice", "<html><body>Not here</body></html>", "text/html");
    // An ID3 tag and an MPEG frame header, then nothing a decoder can use.
    if (service == "broken")
      server.Serve("/dictvoice",
                   std::string("ID3\x03\x00\x00\x00\x00\x00\x00", 10) + std::string(400, '\x55'),
                   "audio/mpeg");
    // Started in every row, though "none" and "closed" never send it a request.
    server.Start();
    if (service == "closed")
      UseDictionaryAt("http://127.0.0.1:9");  // discard port: nothing listens
    else if (service != "none")
      UseDictionaryAt(server.Base());

    Speaker speaker;
    TSpeechControls controls(speaker.Services());
    QSignalSpy ended(&controls, &TSpeechControls::Ended);
    // Each failure still ends with Ended(true), because the local voice speaks the word in its
    // place.
    controls.Pronounce(QStringLiteral("hello"), PronunciationAccent::US);
    QVERIFY(ended.wait(30'000));
    QCOMPARE(ended[0][0].toBool(), true);
    // Exactly one notice; its first line must both start with the row's text and end with the
    // fixed fallback phrase.
    QCOMPARE(speaker.notices.size(), 1);
    // The system's own words, if any, follow on a line of details.
    QVERIFY2(speaker.notices[0].startsWith(notice) &&
                 speaker.notices[0].section(u'\n', 0, 0).endsWith(QStringLiteral("改用本地语音。")),
             qPrintable(speaker.notices[0]));
    QCOMPARE(speaker.outputs.size(), size_t(1));
    // One output, from the local voice, longer than 0.2 s and audible.
    QVERIFY(speaker.outputs[0]->Seconds() > 0.2);  // the local voice said the word
    QVERIFY(speaker.outputs[0]->Peak() > 0.1);
  }

  void StopWhileFetchingEndsTheRequest() {
    vostra::test::FixtureServer server;
    // The handler answers after 1.5 s, which leaves time to stop while the request is pending.
    server.Get("/dictvoice", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      res.set_content("late", "audio/mpeg");
    });
    server.Start();
    UseDictionaryAt(server.Base());
    Speaker speaker;
    TSpeechControls controls(speaker.Services());
    QSignalSpy ended(&controls, &TSpeechControls::Ended);
    controls.Pronounce(QStringLiteral("slow"), PronunciationAccent::UK);
    // Stop is only issued once the server has seen the request, so it interrupts a fetch in
    // flight.
    QTRY_COMPARE_WITH_TIMEOUT(server.Requests().size(), size_t(1), 5'000);
    controls.Stop();
    QVERIFY(!controls.Active());
    QCOMPARE(ended.size(), 1);
    // Waits beyond the 1.5 s answer; no output and no notice show the late reply was dropped
    // rather than played or reported.
    QTest::qWait(2'000);               // past the service's answer
    QVERIFY(speaker.outputs.empty());  // nothing was played, not even the local voice
    QVERIFY(speaker.notices.isEmpty());
  }

  void NothingToSayIsSaid() {
    Speaker speaker;
    TSpeechControls controls(speaker.Services());
    QSignalSpy ended(&controls, &TSpeechControls::Ended);
    // Whitespace-only text and an empty word are refused before anything starts, each with its own
    // notice.
    controls.Speak(QStringLiteral("  \n "), "en");
    controls.Pronounce(QString(), PronunciationAccent::UK);
    QVERIFY(!controls.Active());
    QCOMPARE(speaker.notices, (QStringList{QStringLiteral("没有可朗读的文字。"),
                                           QStringLiteral("请先输入要发音的单词。")}));
    QVERIFY(speaker.outputs.empty());
    // An unknown language code does start a request, which ends with Ended(false) and a third
    // notice.
    controls.Speak(QStringLiteral("Hello"), "xx-unknown");
    QVERIFY(ended.wait(10'000));
    QCOMPARE(ended.last()[0].toBool(), false);
    QCOMPARE(speaker.notices.size(), 3);
    QVERIFY2(speaker.notices[2].startsWith(QStringLiteral("本地语音不会读这种语言")),
             qPrintable(speaker.notices[2]));
  }

  // The real output on a machine without sound: said, not crashed.
  void WithoutAnAudioDeviceTheUserIsTold() {
    // Runs only where no default output exists; services sets no output factory, so the real
    // output is used.
    if (!QMediaDevices::defaultAudioOutput().isNull()) QSKIP("this machine has an audio output");
    QStringList notices;
    TSpeechControls::Services services;
    services.notify = [&](const QString& text) { notices << text; };
    TSpeechControls controls(services);
    QSignalSpy ended(&controls, &TSpeechControls::Ended);
    controls.Speak(QStringLiteral("Is anybody listening?"), "en");
    QVERIFY(ended.wait(10'000));
    QCOMPARE(ended[0][0].toBool(), false);
    // The only notice is the missing-device message, and Ended carries false.
    QCOMPARE(notices, QStringList{QStringLiteral("没有可用的音频输出设备。")});
    QVERIFY(!controls.Active());
  }

  // The script of the text decides when it disagrees with the source language: Latin text under
  // the Chinese row's locale gives "en", kana gives "ja", Han under the English row's gives "cmn".
  void VoicesFollowTheTextAndItsLanguage_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("locale");
    QTest::addColumn<QString>("voice");
    QTest::newRow("english, american source") << "Good morning" << 1033 << "en-us";
    QTest::newRow("chinese") << "早上好" << 2052 << "cmn";
    QTest::newRow("english text, chinese source") << "Good morning" << 2052 << "en";
    // Han characters alone are read as Japanese only under the locale of this row; the Chinese
    // rows show Han otherwise going to "cmn".
    QTest::newRow("kanji only, japanese") << "日本語" << 1041 << "ja";
    QTest::newRow("kana, chinese source") << "おはよう" << 2052 << "ja";
    QTest::newRow("hangul") << "안녕하세요" << 1042 << "ko";
    QTest::newRow("chinese text, english source") << "你好" << 1033 << "cmn";
    QTest::newRow("french") << "Bonjour" << 1036 << "fr";
    // A locale the table does not know falls back to "en" for Latin text.
    QTest::newRow("unknown locale") << "Hello" << 9999 << "en";
  }
  void VoicesFollowTheTextAndItsLanguage() {
    QFETCH(QString, text);
    QFETCH(int, locale);
    QFETCH(QString, voice);
    // VoiceForText takes UTF-16 text and the locale number and returns the voice name as a
    // std::string.
    QCOMPARE(QString::fromStdString(VoiceForText(text.toStdU16String(), locale)), voice);
  }

  void AccentsOfTheLocalVoice() {
    // The accent only chooses between "en" and "en-us" for Latin words; a Chinese word gets "cmn"
    // whatever the accent.
    QCOMPARE(VoiceForAccent(u"water", PronunciationAccent::UK), std::string("en"));
    QCOMPARE(VoiceForAccent(u"water", PronunciationAccent::US), std::string("en-us"));
    QCOMPARE(VoiceForAccent(u"水", PronunciationAccent::US), std::string("cmn"));
  }

  // ---- In the main window
  // ------------------------------------------------------------------------

  void TheMainWindowsButtons() {
    // The browser factory is set before the window is built.
    gui::SetBrowserFactory(&vostra::test::FakeBrowser::Create);
    vostra::test::ProgramFolderFixture program;
    // Source and target languages written for the window to load; the translation test below
    // relies on this pair.
    program.Write("files/cnfg.ini", "[cfg]\nlangsrc=1033\nlangtar=2052\n");
    program.LoadSettings();
    web::ServiceConfig::Reload();
    TMainWindow::Services windowServices;
    windowServices.createBridge = [] { return vostra::test::FakeBridge(); };
    // No login gate, no update check and a tray reported available, so building the window shows
    // no dialogs.
    windowServices.loginGate = [](QWidget*) { return false; };
    windowServices.checkUpdate = [](QWidget*) { return false; };
    windowServices.trayAvailable = [] { return true; };
    gui::TActions actions;
    TMainWindow window(actions, windowServices);
    Speaker speaker;
    // Returns the controls it attached, so the test can watch Ended and Active through the
    // window's buttons.
    TSpeechControls* controls = InstallSpeechControls(window, speaker.Services());
    QSignalSpy ended(controls, &TSpeechControls::Ended);

    // 词典: 英 and 美 in the query box; without the service's address the local voice speaks.
    QLineEdit* word = window.Combo(host::QueryKind::Dict)->lineEdit();
    // Both actions are found by object name as children of the query line edit and must also be
    // among its actions.
    QAction* uk = word->findChild<QAction*>(QStringLiteral("actSpeakUK"));
    QAction* us = word->findChild<QAction*>(QStringLiteral("actSpeakUS"));
    QVERIFY(uk && us);
    QVERIFY(word->actions().contains(uk) && word->actions().contains(us));
    // A two-word phrase; with no service address the local voice reads it.
    word->setText(QStringLiteral("information technology"));
    uk->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!speaker.outputs.empty() && speaker.outputs[0]->Seconds() > 0.2,
                             10'000);
    us->trigger();  // the other button: its request replaces the first
    // Pressing the other accent stops the first output at once while the controls stay active for
    // the new request.
    QVERIFY(speaker.outputs[0]->stopped);
    QVERIFY(controls->Active());
    QTRY_VERIFY_WITH_TIMEOUT(speaker.outputs.size() == 2 && speaker.outputs[1]->Seconds() > 0.2,
                             10'000);
    // The button of the request now playing acts as a stop: Ended(false) is the only Ended so far,
    // since the replaced one emitted none.
    us->trigger();  // the same button again: stops
    QVERIFY(!controls->Active());
    QVERIFY(speaker.outputs[1]->stopped);
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended[0][0].toBool(), false);
    // Pressing again starts anew and plays to the end.
    uk->trigger();  // and starts anew
    QVERIFY(controls->Active());
    QVERIFY(ended.wait(20'000));
    QCOMPARE(ended.last()[0].toBool(), true);

    // 翻译: the row under the query box.
    auto* source = window.findChild<QPushButton*>(QStringLiteral("btnReadSource"));
    auto* translation = window.findChild<QPushButton*>(QStringLiteral("btnReadTranslation"));
    auto* stop = window.findChild<QPushButton*>(QStringLiteral("btnStopReading"));
    QVERIFY(source && translation && stop);
    // The reading row sits inside the widget two levels above the text query box.
    QVERIFY(
        window.Combo(host::QueryKind::Text)->parentWidget()->parentWidget()->isAncestorOf(source));
    // The stop button is enabled exactly while the controls are active.
    QVERIFY(!stop->isEnabled());
    window.SetQueryText(host::QueryKind::Text, kLongText);
    source->click();
    QVERIFY(controls->Active());
    QVERIFY(stop->isEnabled());
    stop->click();
    QVERIFY(!controls->Active());
    QVERIFY(!stop->isEnabled());

    // A translation is read once an engine that gave one is selected.
    speaker.notices.clear();
    // With no engine selected nothing starts; a notice says what to select.
    translation->click();
    QVERIFY(!controls->Active());
    QCOMPARE(speaker.notices,
             QStringList{QStringLiteral("请先在左侧选择一个给出译文的翻译引擎。")});
    window.SetQueryText(host::QueryKind::Text, QStringLiteral("早上好"));
    // The query is started and the result delivered as coming from one engine, so the engine list
    // gains exactly one row.
    window.StartButton(host::QueryKind::Text);
    vostra::test::FakeText::Deliver(ResultDocument(0, true, u"必应", TextElements(u"Good morning")),
                                    true);
    QListWidget* engines = window.EngineList(host::QueryKind::Text);
    QTRY_COMPARE(engines->count(), 1);
    engines->setCurrentRow(0);
    // The count before the click shows the translation opens exactly one new output.
    const size_t before = speaker.outputs.size();
    translation->click();
    QVERIFY(controls->Active());
    QVERIFY(ended.wait(20'000));
    QCOMPARE(ended.last()[0].toBool(), true);
    QCOMPARE(speaker.outputs.size(), before + 1);
    QVERIFY(speaker.outputs.back()->Seconds() > 0.3);

    // 英 and 美 belong to English words.
    for (const auto& [text, shown] : {std::pair{"apple", true},
                                      {"don't give-up", true},
                                      {"苹果", false},
                                      {"apple 苹果", false},
                                      {"", false}}) {
      // Only text of Latin words, apostrophes and hyphens included, shows the accent buttons; any
      // Chinese character or an empty box hides both.
      word->setText(QString::fromUtf8(text));
      QVERIFY2(uk->isVisible() == shown && us->isVisible() == shown, text);
    }
  }

  // Without an audio output the buttons are off and say why.
  void WithoutAnAudioDeviceTheButtonsSayWhy() {
    gui::SetBrowserFactory(&vostra::test::FakeBrowser::Create);
    vostra::test::ProgramFolderFixture program;
    program.Write("files/cnfg.ini", "[cfg]\nlangsrc=1033\nlangtar=2052\n");
    program.LoadSettings();
    TMainWindow::Services windowServices;
    windowServices.createBridge = [] { return vostra::test::FakeBridge(); };
    windowServices.loginGate = [](QWidget*) { return false; };
    windowServices.checkUpdate = [](QWidget*) { return false; };
    windowServices.trayAvailable = [] { return true; };
    gui::TActions actions;
    TMainWindow window(actions, windowServices);
    TSpeechControls::Services services;
    // An audioProblem message disables the accent action and both reading buttons and becomes
    // their tooltip.
    services.audioProblem = [] { return QStringLiteral("没有可用的音频输出设备，无法朗读。"); };
    InstallSpeechControls(window, services);
    QLineEdit* word = window.Combo(host::QueryKind::Dict)->lineEdit();
    auto* uk = word->findChild<QAction*>(QStringLiteral("actSpeakUK"));
    auto* source = window.findChild<QPushButton*>(QStringLiteral("btnReadSource"));
    auto* translation = window.findChild<QPushButton*>(QStringLiteral("btnReadTranslation"));
    QVERIFY(!uk->isEnabled() && !source->isEnabled() && !translation->isEnabled());
    QCOMPARE(uk->toolTip(), QStringLiteral("没有可用的音频输出设备，无法朗读。"));
    // The reading button carries the same message as the accent action.
    QCOMPARE(source->toolTip(), uk->toolTip());
  }
};

// Creates the application object the window and signal spies need, then runs every private slot as
// a test.
QTEST_MAIN(SpeechControlsTest)
#include "SpeechControlsTest.moc"
