// The local voice: text spoken by eSpeak NG into 16-bit PCM, on a thread of its own, and WAV
// files of the result.
//
// eSpeak NG keeps its state in the process, so one SpeechSynthesizer exists at a time. A request
// ends the one in progress (and any waiting) at once, as Stop does: the synthesis callback turns
// it down at its next piece of audio, a few milliseconds of sound later.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vostra::host {

// Mono, signed 16-bit samples.
struct PcmAudio {
  int sampleRate = 0;
  std::vector<int16_t> samples;
  double Seconds() const { return sampleRate > 0 ? double(samples.size()) / sampleRate : 0.0; }
};

// The eSpeak NG voice for a language name: "en" (also "en-us", "en-gb"), "zh" and "cmn"
// (Mandarin), "yue" (Cantonese), "ja", "ko", "fr", "de", "ru", "es", or a Windows locale id
// ("2052"). Empty when the language has no voice here.
std::string SpeechVoiceFor(std::string_view language);
std::string SpeechVoiceFor(int32_t localeId);
// The voice for a text whose language nobody named: Japanese where it holds kana, Korean where it
// holds Hangul, Mandarin where it holds Han characters, else English.
std::string GuessSpeechVoice(std::u16string_view text);

// The longest text spoken at once, in UTF-16 code units: some twenty minutes of speech. Longer
// texts are refused before any audio is made (their audio would take gigabytes).
inline constexpr size_t kMaxSpeechText = 20000;

enum class SpeechStatus : uint8_t {
  Done,       // the whole text was spoken
  Cancelled,  // Stop, a newer request or the synthesizer's end cut it short
  EmptyText,  // nothing to speak
  NoVoice,    // no such voice, or its data is not installed
  Failed,     // eSpeak NG could not start or failed, or the text is longer than kMaxSpeechText
};

struct SpeechResult {
  SpeechStatus status = SpeechStatus::Failed;
  std::string message;  // what went wrong; empty for Done
  PcmAudio audio;       // what was made, also of a cancelled request
};

std::string_view SpeechStatusName(SpeechStatus status);

class SpeechSynthesizer {
 public:
  // Receives each piece of audio as soon as it is made, on the synthesis thread.
  using AudioSink = std::function<void(int sampleRate, const int16_t* samples, size_t count)>;

  // eSpeak NG starts on the synthesis thread with the first request (or Warm), with its own
  // data folder or $ESPEAK_DATA_PATH, and stays loaded for the rest of the process. Throws
  // std::logic_error when another synthesizer exists.
  SpeechSynthesizer();
  // Cancels what is in progress and ends the thread.
  ~SpeechSynthesizer();
  SpeechSynthesizer(const SpeechSynthesizer&) = delete;
  SpeechSynthesizer& operator=(const SpeechSynthesizer&) = delete;

  // Speaks `text` (UTF-16) with the voice (as SpeechVoiceFor names it). Ends the request in
  // progress and any waiting one; their futures answer Cancelled.
  std::future<SpeechResult> Speak(std::u16string text, std::string voice, AudioSink sink = {});
  // Ends the request in progress and any waiting one at once.
  void Stop();
  // Starts eSpeak NG and loads the voice now, so that the first request finds them warm.
  void Warm(std::string voice);

 private:
  struct Request {
    uint64_t ticket = 0;
    bool warmOnly = false;
    std::u16string text;
    std::string voice;
    AudioSink sink;
    std::shared_ptr<std::promise<SpeechResult>> promise;
  };
  struct Engine;
  void Run();
  SpeechResult Synthesise(Engine& engine, Request& request);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<Request> pending_;  // a newer request replaces a waiting one
  bool stopping_ = false;
  // The ticket of the newest request; a synthesis whose ticket is older stops.
  std::atomic<uint64_t> latest_{0};
  std::thread thread_;
};

// A RIFF/WAVE file of 16-bit PCM: the bytes, and writing them to a file (false with the reason
// in *error when that fails). The file is written beside the target and renamed over it, so that
// a failed write leaves an existing file as it was; a symbolic link at the path is replaced by the
// file, its target left alone.
std::string WavBytes(const PcmAudio& audio);
bool WriteWav(const std::filesystem::path& path, const PcmAudio& audio, std::string* error);

}  // namespace vostra::host
