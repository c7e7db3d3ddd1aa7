// The local voice with the real eSpeak NG: audio for every language it is asked for, longer
// for longer texts, ended at once by Stop or a newer request, and WAV files others can read.
#include "host/media/Speech.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "common/TextCodec.h"
#include "tests/media/MediaTestSupport.h"

namespace vostra::host {
namespace {

using vostra::test::ParseWav;
using vostra::test::TempDir;

// Root mean square of the samples, squared in double so an int16 square cannot overflow; an empty
// vector gives 0. For example, {300, -300} gives 300.
double Rms(const std::vector<int16_t>& samples) {
  double sum = 0;
  for (const int16_t s : samples) sum += double(s) * s;
  return samples.empty() ? 0 : std::sqrt(sum / samples.size());
}

// Well above the hiss of silence, well below a spoken voice's level.
constexpr double kSpeechRms = 300;

// Long enough for more than ten pieces, which the streaming, stop and newer-request tests rely on.
const std::u16string kLongText =
    u"Speech is made in small pieces, one after another, so that it can start playing before "
    u"the whole text is done and so that a request can be stopped at once. This text is long "
    u"enough for many pieces, and then some more words follow to make it longer still.";

// gtest builds and destroys the fixture for each test, so only one synthesizer exists at a time,
// as OneSynthesizerAtATime requires.
class SpeechTest : public testing::Test {
 protected:
  SpeechSynthesizer synthesizer_;
};

TEST_F(SpeechTest, EveryLanguageHasAVoice) {
  // Each language code comes with a sentence in that language; Mandarin and Cantonese get their
  // own texts.
  const std::pair<const char*, std::u16string> cases[] = {
      {"en", u"Hello, how are you today?"},     {"en-us", u"Hello, how are you today?"},
      {"zh", u"你好，今天天气很好。"},          {"yue", u"你好，今日天氣好好。"},
      {"ja", u"こんにちは、おげんきですか。"},  {"ko", u"안녕하세요, 잘 지내세요?"},
      {"fr", u"Bonjour, comment allez-vous ?"}, {"de", u"Guten Tag, wie geht es Ihnen?"},
      {"ru", u"Здравствуйте, как дела?"},       {"es", u"Hola, ¿cómo estás?"},
  };
  for (const auto& [language, text] : cases) {
    const std::string voice = SpeechVoiceFor(language);
    ASSERT_FALSE(voice.empty()) << language;
    // Speak returns a future, and get blocks until that request ends.
    const SpeechResult result = synthesizer_.Speak(text, voice).get();
    ASSERT_EQ(result.status, SpeechStatus::Done) << language << ": " << result.message;
    EXPECT_EQ(result.audio.sampleRate, 22050) << language;
    // The minimum length and the RMS above kSpeechRms together rule out a voice that returned only
    // silence or a click.
    EXPECT_GT(result.audio.Seconds(), 0.5) << language;
    EXPECT_GT(Rms(result.audio.samples), kSpeechRms) << language;
  }
}

TEST_F(SpeechTest, LongerTextsLastLonger) {
  // previous starts at 0, so the first text only has to have some length; each later text must be
  // strictly longer.
  double previous = 0;
  for (const std::u16string text :
       {u"Yes.", u"Yes, I can hear you.", u"Yes, I can hear you, and the line is clear today."}) {
    const SpeechResult result = synthesizer_.Speak(text, "en").get();
    ASSERT_EQ(result.status, SpeechStatus::Done) << result.message;
    EXPECT_GT(result.audio.Seconds(), previous) << ToUtf8(text);
    previous = result.audio.Seconds();
  }
}

TEST_F(SpeechTest, PiecesArriveOnTheSynthesisThreadAndMakeUpTheWhole) {
  std::vector<int16_t> streamed;
  std::thread::id synthesisThread;
  int pieces = 0;
  const SpeechResult result =
      synthesizer_
          .Speak(kLongText, "en",
                 [&](int rate, const int16_t* samples, size_t count) {
                   EXPECT_EQ(rate, 22050);
                   // The sink records the thread it runs on; that id differing from the test's own
                   // thread shows pieces come from the synthesis thread. streamed is read only
                   // after get() returns.
                   synthesisThread = std::this_thread::get_id();
                   streamed.insert(streamed.end(), samples, samples + count);
                   ++pieces;
                 })
          .get();
  ASSERT_EQ(result.status, SpeechStatus::Done);
  EXPECT_NE(synthesisThread, std::this_thread::get_id());
  EXPECT_GT(pieces, 10);
  // The pieces joined in order equal the final audio sample for sample.
  EXPECT_EQ(streamed, result.audio.samples);
}

TEST_F(SpeechTest, StopEndsTheSynthesisInProgressAtOnce) {
  // The uninterrupted run gives the length that the stopped run is measured against.
  const SpeechResult whole = synthesizer_.Speak(kLongText, "en").get();
  ASSERT_EQ(whole.status, SpeechStatus::Done);

  int pieces = 0;
  const SpeechResult stopped = synthesizer_
                                   .Speak(kLongText, "en",
                                          [&](int, const int16_t*, size_t) {
                                            // Stop is called from inside the sink, on the
                                            // synthesis thread, during the first piece.
                                            if (++pieces == 1) synthesizer_.Stop();
                                          })
                                   .get();
  EXPECT_EQ(stopped.status, SpeechStatus::Cancelled);
  EXPECT_EQ(pieces, 1);  // no piece after the one during which Stop came
  // Under a tenth of the whole shows synthesis really ended early, not just that the result was
  // marked cancelled.
  EXPECT_LT(stopped.audio.samples.size(), whole.audio.samples.size() / 10);

  // The synthesizer goes on with the next request.
  const SpeechResult again = synthesizer_.Speak(u"Again.", "en").get();
  EXPECT_EQ(again.status, SpeechStatus::Done);
}

TEST_F(SpeechTest, ANewRequestEndsTheOneInProgress) {
  // The same text spoken alone gives the duration the newer request must match.
  const SpeechResult alone = synthesizer_.Speak(u"The newer one.", "en").get();
  ASSERT_EQ(alone.status, SpeechStatus::Done);

  std::future<SpeechResult> newer;
  int olderPieces = 0;
  auto older = synthesizer_.Speak(kLongText, "en", [&](int, const int16_t*, size_t) {
    // The newer request is made from inside the older one's sink, on the synthesis thread; newer
    // is read only after older.get() returns.
    if (++olderPieces == 1) newer = synthesizer_.Speak(u"The newer one.", "en");
  });
  const SpeechResult olderResult = older.get();
  EXPECT_EQ(olderResult.status, SpeechStatus::Cancelled);
  EXPECT_EQ(olderPieces, 1);
  const SpeechResult newerResult = newer.get();
  EXPECT_EQ(newerResult.status, SpeechStatus::Done);
  // The newer text alone, nothing of the older one (eSpeak NG's wave phase varies from run to
  // run, so the samples themselves differ a little).
  EXPECT_NEAR(newerResult.audio.Seconds(), alone.audio.Seconds(), 0.03 * alone.audio.Seconds());
}

TEST_F(SpeechTest, RequestsThatCannotBeSpoken) {
  // Empty text and whitespace-only text both give EmptyText.
  EXPECT_EQ(synthesizer_.Speak(u"", "en").get().status, SpeechStatus::EmptyText);
  EXPECT_EQ(synthesizer_.Speak(u" \n\t ", "en").get().status, SpeechStatus::EmptyText);
  // An unknown name, a relative path, an empty name and a name with a space are each refused as
  // NoVoice, each with a message.
  for (const char* voice : {"xx-nowhere", "../en", "", "en us"}) {
    const SpeechResult result = synthesizer_.Speak(u"Hello.", voice).get();
    EXPECT_EQ(result.status, SpeechStatus::NoVoice) << voice;
    EXPECT_FALSE(result.message.empty()) << voice;
  }
  // A text past the limit is refused before any audio is made (a megabyte of text would be
  // gigabytes of it); the limit itself is spoken.
  const SpeechResult tooLong =
      synthesizer_.Speak(std::u16string(kMaxSpeechText + 1, u'a'), "en").get();
  EXPECT_EQ(tooLong.status, SpeechStatus::Failed);
  EXPECT_NE(tooLong.message.find("too long"), std::string::npos) << tooLong.message;
  EXPECT_TRUE(tooLong.audio.samples.empty());
  // Markup and phoneme brackets are only read out, and a good voice still works afterwards.
  const SpeechResult read = synthesizer_.Speak(u"<speak>[[h@l'oU]]</speak>", "en").get();
  EXPECT_EQ(read.status, SpeechStatus::Done) << read.message;
}

TEST_F(SpeechTest, ASinkThatFailsEndsOnlyItsRequest) {
  // The sink throws on its first piece; the request ends as Failed with the exception's text, and
  // the next Speak shows the synthesizer still works.
  const SpeechResult failed =
      synthesizer_
          .Speak(kLongText, "en",
                 [](int, const int16_t*, size_t) { throw std::runtime_error("device gone"); })
          .get();
  EXPECT_EQ(failed.status, SpeechStatus::Failed);
  EXPECT_NE(failed.message.find("device gone"), std::string::npos) << failed.message;
  EXPECT_EQ(synthesizer_.Speak(u"Still speaking.", "en").get().status, SpeechStatus::Done);
}

TEST(SpeechEngine, OneSynthesizerAtATime) {
  SpeechSynthesizer first;
  // A second construction while first lives throws logic_error, and first keeps working.
  EXPECT_THROW(SpeechSynthesizer second, std::logic_error);
  EXPECT_EQ(first.Speak(u"Still here.", "en").get().status, SpeechStatus::Done);
}

TEST(SpeechVoices, ByLanguageLocaleAndScript) {
  // Case is folded; zh maps to cmn and zh-HK to yue; numeric locale codes map too. Unknown, empty
  // and path-like names give an empty string.
  const std::pair<const char*, const char*> names[] = {
      {"en", "en"},     {"EN-US", "en-us"}, {"zh", "cmn"},   {"cmn", "cmn"},    {"yue", "yue"},
      {"zh-HK", "yue"}, {"ja", "ja"},       {"ko", "ko"},    {"fr", "fr"},      {"de", "de"},
      {"ru", "ru"},     {"es", "es"},       {"2052", "cmn"}, {"1033", "en-us"}, {"2057", "en"},
      {"3076", "yue"},  {"1041", "ja"},     {"1042", "ko"},  {"xx", ""},        {"", ""},
      {"../en", ""}};
  for (const auto& [language, voice] : names)
    EXPECT_EQ(SpeechVoiceFor(language), voice) << language;

  const std::pair<std::u16string, const char*> texts[] = {
      {u"hello", "en"}, {u"你好", "cmn"},  {u"漢字とかな", "ja"},
      {u"안녕", "ko"},  {u"привет", "ru"}, {u"Qt 翻译", "cmn"}};
  // The voice follows the text's script: kana beside kanji gives ja, Hangul gives ko, Cyrillic
  // gives ru, and Latin mixed with Han gives cmn.
  for (const auto& [text, voice] : texts) EXPECT_EQ(GuessSpeechVoice(text), voice) << ToUtf8(text);
}

TEST(SpeechWav, FilesHoldTheSamplesAsOtherToolsReadThem) {
  PcmAudio audio;
  audio.sampleRate = 22050;
  // A sawtooth from -10000 to 9900 in steps of 100, repeating every 200 samples, one second long
  // at 22050 Hz.
  for (int i = 0; i < 22050; ++i) audio.samples.push_back(int16_t(i % 200 * 100 - 10000));
  TempDir dir;
  const auto file = dir.Path() / "tone.wav";
  std::string error;
  ASSERT_TRUE(WriteWav(file, audio, &error)) << error;
  const auto wav = ParseWav(vostra::test::ReadFileBytes(file));
  ASSERT_TRUE(wav.valid);
  // Format 1 in the WAV header is integer PCM.
  EXPECT_EQ(wav.format, 1);
  EXPECT_EQ(wav.channels, 1);
  EXPECT_EQ(wav.sampleRate, 22050);
  EXPECT_EQ(wav.bitsPerSample, 16);
  EXPECT_EQ(wav.samples, audio.samples);

  // sox (install-deps) reads the same format and length.
  const auto soxi = [&](const char* flag) {
    return vostra::test::RunProgram({"soxi", flag, file.string()}).out;
  };
  EXPECT_EQ(soxi("-r"), "22050\n");
  EXPECT_EQ(soxi("-c"), "1\n");
  EXPECT_EQ(soxi("-b"), "16\n");
  EXPECT_EQ(soxi("-s"), "22050\n");

  // A write into a missing folder fails, and its error names the file.
  EXPECT_FALSE(WriteWav(dir.Path() / "no" / "such" / "folder.wav", audio, &error));
  EXPECT_NE(error.find("folder.wav"), std::string::npos) << error;
}

// A write that fails (the disk full: here the file size limit) leaves the file that was there;
// a link at the path is replaced, and what it pointed to is left alone; a device is written to.
TEST(SpeechWav, FailedWritesAndLinksLeaveOtherFilesAlone) {
  PcmAudio audio;
  audio.sampleRate = 22050;
  audio.samples.assign(22050, 1000);
  TempDir dir;
  const auto song = dir.Path() / "song.wav";
  const std::string old = "the old song";
  vostra::test::WriteFileBytes(song, old);
  std::string error;
  {
    // With SIGXFSZ ignored, going past RLIMIT_FSIZE makes the write fail instead of killing the
    // test. The limit of 4096 bytes is far below the 44100 bytes of samples, and both settings are
    // restored before any check.
    const auto previous = ::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    const bool written = WriteWav(song, audio, &error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
  }
  EXPECT_NE(error.find("song.wav"), std::string::npos) << error;
  // The old content is intact, and the folder holds only song.wav.
  EXPECT_EQ(vostra::test::ReadFileBytes(song), old);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);  // no leftovers

  const auto victim = dir.Path() / "victim";
  vostra::test::WriteFileBytes(victim, "keep");
  const auto link = dir.Path() / "link.wav";
  // WriteWav replaces the link itself with a regular file; the file it pointed to keeps "keep".
  std::filesystem::create_symlink(victim, link);
  ASSERT_TRUE(WriteWav(link, audio, &error)) << error;
  EXPECT_EQ(vostra::test::ReadFileBytes(victim), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ParseWav(vostra::test::ReadFileBytes(link)).samples, audio.samples);

  // /dev/null is written in place and stays a character device afterwards.
  EXPECT_TRUE(WriteWav("/dev/null", audio, &error)) << error;
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

}  // namespace
}  // namespace vostra::host
