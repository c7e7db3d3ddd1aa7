// Hearing words and texts: the UK and US pronunciation of the looked-up word (the 有道词典
// recording, else the local voice) and the source text or a translation read aloud with the local
// voice (eSpeak NG). The recording is fetched and the speech synthesised off this thread; both play
// through Qt Multimedia as they arrive. A new request or Stop ends the one under way at once.
#pragma once
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "localdict/LocalDictionaries.h"
#include "host/media/Pronunciation.h"
#include "host/media/Speech.h"
#include "host/gui/speech/AudioPlayer.h"

class QAction;
class QPushButton;

namespace vostra {
class RunControl;
}

namespace vostra::gui {

class TMainWindow;

// The local voice for a text said to be in a language (a locale id): the language's voice where
// the text is written in its script, else the voice the script suggests (English text of a
// Chinese source is read in English, Chinese characters of a Japanese source in Japanese).
std::string VoiceForText(std::u16string_view text, int32_t localeId);
// Among a dictionary's recordings of a word, the one for the accent: named for it (a part "uk",
// "gb", "br", "bre" or "us", "am", "ame" of its path), else one named for neither accent; null
// when there is none.
const localdict::Recording* PickRecording(const std::vector<localdict::Recording>& recordings,
                                          host::PronunciationAccent accent);
// The local voice standing in for a recording of the word in that accent.
std::string VoiceForAccent(std::u16string_view word, host::PronunciationAccent accent);

class TSpeechControls : public QObject {
  Q_OBJECT
 public:
  struct Services {
    AudioOutputFactory output;  // default: the system's audio output
    // Tells the user why something is not heard, or what is heard instead; default a tool tip.
    std::function<void(const QString& text)> notify;
    // The recordings the local dictionaries have of a word; default: those of the folders in the
    // settings. Called off the GUI thread.
    std::function<std::vector<localdict::Recording>(const QString& word)> recordings;
    // Why nothing can be heard (no audio output), empty when sound can play; default: asks Qt
    // Multimedia for the system's outputs where `output` is the system's, else empty.
    std::function<QString()> audioProblem;
  };

  explicit TSpeechControls(Services services = {}, QObject* parent = nullptr);
  ~TSpeechControls() override;

  // The word in the accent: a local dictionary's recording, else the 有道词典 one, else the local
  // voice.
  void Pronounce(const QString& word, host::PronunciationAccent accent);
  // A dictionary's recording (a sound file of its own, as a page's link names it).
  void PlayRecording(const QString& file);
  // The text in the local voice (as SpeechVoiceFor names it).
  void Speak(const QString& text, const std::string& voice);
  // Ends what is fetched, synthesised or played, at once.
  void Stop();

  // Tells the user something about what is heard (or not).
  void Notify(const QString& text);
  // Why nothing can be heard right now; empty when sound can play.
  QString AudioProblem() const { return services_.audioProblem(); }

  // A request is under way (fetching, synthesising or playing).
  bool Active() const { return active_; }
  TAudioPlayer& Player() { return player_; }

 signals:
  void ActiveChanged(bool active);
  // A request ended: heard to its end (true), or stopped or failed.
  void Ended(bool played);

 private:
  struct Decoding;
  uint64_t Begin();
  void StopWork();
  void DropDecoding();
  // The recording of `source` (a dictionary's title, or 有道词典).
  void Fetched(uint64_t ticket, const QString& word, host::PronunciationAccent accent,
               const host::PronunciationAudio& audio, const QString& source);
  void Decode(uint64_t ticket, const QString& word, host::PronunciationAccent accent,
              const std::string& mp3, const QString& source);
  void SpeakLocal(uint64_t ticket, const QString& text, const std::string& voice);
  void CheckSpeech();
  void SpeechEnded(uint64_t ticket, const host::SpeechResult& result);
  void PlayerFinished(uint64_t ticket, bool played);
  void SetActive(bool active);

  Services services_;
  TAudioPlayer player_;
  uint64_t ticket_ = 0;
  bool active_ = false;

  std::shared_ptr<RunControl> fetchControl_;
  std::thread fetchThread_;
  std::unique_ptr<Decoding> decoding_;

  std::unique_ptr<host::SpeechSynthesizer> synthesizer_;
  std::future<host::SpeechResult> speaking_;
  uint64_t speakingTicket_ = 0;
  QTimer speechWatch_;
};

// The controls in the main window (they also play the recordings that the links of dictionary
// pages ask for): the buttons 英 and 美 in the 词典 tab's query box (shown for an
// English word), and the row 朗读原文 / 朗读译文 / 停止 in the 翻译 tab. A second click on the
// button that started what plays stops it. Without an audio output they are disabled and say why.
TSpeechControls* InstallSpeechControls(TMainWindow& window,
                                       TSpeechControls::Services services = {});

}  // namespace vostra::gui
