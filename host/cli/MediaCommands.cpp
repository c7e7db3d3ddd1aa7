/*
 * Runs ocr and speak. Each reads its options with ReadCommandArguments and starts the work on a
 * worker that returns a future. It polls that future every 50 ms, so Ctrl-C can cancel the work
 * and end with status 130. ocr silences stderr while recognition runs and prints the recognised
 * lines through TerminalSafe. speak either writes the audio to a WAV file or plays it, and
 * playback can also be interrupted.
 */
#include "host/cli/MediaCommands.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <optional>
#include <ostream>

#include "common/StrUtil.h"
#include "common/TextCodec.h"
#include "host/cli/AudioPlayback.h"
#include "host/cli/Cli.h"
#include "host/cli/CommandArguments.h"
#include "host/media/Ocr.h"
#include "host/media/Speech.h"

namespace vostra::host::cli {
namespace {

// How often a wait looks at the interrupt flag (Ctrl-C).
constexpr auto kInterruptPoll = std::chrono::milliseconds(50);

int UsageError(std::ostream& err, const std::string& command, const std::string& message) {
  ReportUsageError(err, message, command);
  return kUsageError;
}

// The recognition languages of --lang: Tesseract's codes as given ("eng", "chi_sim+eng"), or a
// language as the other commands name it ("zh", "en", "ja", "ko", a locale id).
std::string OcrLanguagesOf(const std::string& value) {
  // A value that ParseLanguage reads as a language (above 0) is mapped to Tesseract codes.
  // Anything else, including the empty default, passes through unchanged, as "chi_sim+eng" does.
  if (const int32_t id = ParseLanguage(value); id > 0) return OcrLanguagesFor(id);
  return value;
}

// While it lives, what libraries write to stderr themselves ("libpng error: ...", Tesseract's
// notes, echoing what they were given) goes nowhere: the program says what happened in its own
// words, and no raw control bytes of a file or an argument reach the terminal.
class QuietStderr {
 public:
  // stderr is flushed first so that buffered text goes out before the redirect. If dup fails,
  // saved_ stays negative, nothing is redirected and the destructor does nothing. If /dev/null
  // cannot be opened, stderr stays as it was and is still restored.
  QuietStderr() {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
    if (null >= 0) ::close(null);
  }
  ~QuietStderr() {
    std::fflush(stderr);
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  // Copying is deleted because two copies would each restore and close the same saved descriptor.
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

// Each line is escaped on its own and ends with a newline, so a text without a final line break
// still ends its last line.
void PrintText(std::ostream& out, std::u16string_view text) {
  for (const auto& line : SplitLines(text)) out << ToUtf8(TerminalSafe(line)) << "\n";
}

int RunOcr(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const std::atomic<bool>& interrupted) {
  CommandArguments parsed;
  std::string error;
  if (!ReadCommandArguments(args, 1, {"--lang"}, parsed, &error))
    return UsageError(err, "ocr", error);
  if (parsed.help) {
    out << MediaUsageText();
    return kAnswered;
  }
  if (parsed.operands.empty()) return UsageError(err, "ocr", "no image given");
  if (parsed.operands.size() > 1) return UsageError(err, "ocr", "one image at a time");
  const std::string languages = OcrLanguagesOf(Option(parsed, "--lang").value_or(""));

  OcrResult result;
  {
    // The block limits the silence to recognition: stderr is restored before any message below is
    // written, and also on the interrupted return.
    const QuietStderr quiet;
    OcrWorker worker;
    auto pending = worker.Recognise(OcrImage::FromFile(parsed.operands.front()), languages);
    while (pending.wait_for(kInterruptPoll) != std::future_status::ready) {
      if (interrupted.load()) {
        worker.CancelAll();
        return kInterrupted;
      }
    }
    result = pending.get();
  }
  // Recognised gives 0, NoText gives 1 and Cancelled gives 130; any other status prints the
  // worker's message and gives 2.
  switch (result.status) {
    case OcrStatus::Recognised: PrintText(out, result.text); return kAnswered;
    case OcrStatus::NoText:
      err << "vostra: no text found in " << TerminalSafeUtf8(parsed.operands.front()) << "\n";
      return kNoAnswer;
    case OcrStatus::Cancelled: return kInterrupted;
    default: err << "vostra: " << TerminalSafeUtf8(result.message) << "\n"; return kUsageError;
  }
}

int RunSpeak(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
             const std::atomic<bool>& interrupted) {
  CommandArguments parsed;
  std::string error;
  if (!ReadCommandArguments(args, 1, {"--lang", "--output"}, parsed, &error))
    return UsageError(err, "speak", error);
  if (parsed.help) {
    out << MediaUsageText();
    return kAnswered;
  }
  std::string words;
  // Operands are joined with single blanks, so `speak hello world` and `speak "hello world"` speak
  // the same text.
  for (const auto& word : parsed.operands) words += (words.empty() ? "" : " ") + word;
  const std::u16string text = Trim(FromUtf8(words));
  if (text.empty()) return UsageError(err, "speak", "nothing to speak");
  // The text's script picks the voice unless --lang is given. An unknown --lang is a usage error,
  // not a fallback to the guess.
  std::string voice = GuessSpeechVoice(text);
  if (const auto lang = Option(parsed, "--lang")) {
    voice = SpeechVoiceFor(*lang);
    if (voice.empty())
      return UsageError(err, "speak",
                        "no voice for \"" + *lang + "\" (en, zh, yue, ja, ko, fr, de, ru, es)");
  }
  const auto output = Option(parsed, "--output");
  // "--output=" with nothing after it is refused here. Without --output, output stays unset and
  // the audio is played instead.
  if (output && output->empty()) return UsageError(err, "speak", "--output needs a file name");

  SpeechSynthesizer synthesizer;
  auto pending = synthesizer.Speak(text, voice);
  while (pending.wait_for(kInterruptPoll) != std::future_status::ready) {
    if (interrupted.load()) {
      synthesizer.Stop();
      return kInterrupted;
    }
  }
  const SpeechResult result = pending.get();
  if (result.status == SpeechStatus::Cancelled) return kInterrupted;
  if (result.status != SpeechStatus::Done) {
    err << "vostra: " << TerminalSafeUtf8(result.message) << "\n";
    return kUsageError;
  }
  if (output) {
    if (!WriteWav(*output, result.audio, &error)) {
      err << "vostra: " << TerminalSafeUtf8(error) << "\n";
      return kUsageError;
    }
    char seconds[32];
    // The length is printed with two decimals; 1.5 seconds shows as "1.50".
    std::snprintf(seconds, sizeof seconds, "%.2f", result.audio.Seconds());
    out << TerminalSafeUtf8(*output) << ": " << seconds << " s of speech (" << voice << ", "
        << result.audio.sampleRate << " Hz, 16-bit mono)\n";
    return kAnswered;
  }
  // PlayPcm watches the interrupt flag itself. Failed falls through to the message below and
  // status 2.
  switch (PlayPcm(result.audio, interrupted, &error)) {
    case PlaybackEnd::Played: return kAnswered;
    case PlaybackEnd::Interrupted: return kInterrupted;
    case PlaybackEnd::Failed: break;
  }
  err << "vostra: " << error << "\n";
  return kUsageError;
}

}  // namespace

int RunMediaCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                    const std::atomic<bool>& interrupted) {
  // args.front() is read without a check, so args must not be empty, and anything other than "ocr"
  // runs as speak.
  if (args.front() == "ocr") return RunOcr(args, out, err, interrupted);
  return RunSpeak(args, out, err, interrupted);
}

}  // namespace vostra::host::cli
