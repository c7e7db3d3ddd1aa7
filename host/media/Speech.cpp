/*
 * Speaks text through eSpeak NG on one worker thread, and writes 16-bit PCM as WAV. Speak, Stop
 * and Warm keep at most one Request in pending_ under mutex_ and bump latest_; Run takes that
 * request, and Synthesise checks its ticket, starts the process-wide Engine, loads the voice and
 * calls espeak_ng_Synthesize with tRun set, so that OnAudio can gather samples, feed the sink and
 * end the synthesis once latest_ has moved on. A request's promise is set by whoever removes it:
 * Run after synthesis, or Speak, Stop or the destructor for one dropped before it started.
 * WriteWav writes to a device directly and otherwise through a temporary file that is renamed over
 * the target.
 */
#include "host/media/Speech.h"

#include <espeak-ng/espeak_ng.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>

#include "common/StrUtil.h"
#include "common/TextCodec.h"

namespace vostra::host {
namespace {

// eSpeak NG hands over audio in pieces of this many milliseconds: the first sound comes that much
// sooner, and a cancelled request ends after at most one more piece.
constexpr int kPieceMs = 20;

// Set by the constructor through exchange and cleared at the end of the destructor, so a second
// synthesizer made while one lives throws.
std::atomic<bool> gSynthesizerExists{false};

struct LanguageVoice {
  const char* language;
  const char* voice;
};
// Searched in order without regard to case; "en-gb" and "en-uk" get the plain "en" voice and
// "zh-tw" the Mandarin one.
constexpr LanguageVoice kVoices[] = {
    {"en", "en"},   {"en-gb", "en"},  {"en-uk", "en"}, {"en-us", "en-us"},
    {"zh", "cmn"},  {"zh-cn", "cmn"}, {"cmn", "cmn"},  {"zh-tw", "cmn"},
    {"yue", "yue"}, {"zh-hk", "yue"}, {"ja", "ja"},    {"ko", "ko"},
    {"fr", "fr"},   {"de", "de"},     {"ru", "ru"},    {"es", "es"},
};

// The state of the synthesis in progress; eSpeak NG's callback runs on the synthesis thread.
struct SynthesisRun {
  // The value of latest_ when the request was made; any later Speak, Stop or destruction makes
  // them differ.
  uint64_t ticket = 0;
  const std::atomic<uint64_t>* latest = nullptr;
  const SpeechSynthesizer::AudioSink* sink = nullptr;
  PcmAudio* audio = nullptr;
  bool cancelled = false;
  std::optional<std::string> failure;  // what a failing sink said
};
// OnAudio reaches the run only through this pointer, set just around espeak_ng_Synthesize on the
// synthesis thread; when it is null the callback ends the synthesis.
thread_local SynthesisRun* tRun = nullptr;

int OnAudio(short* samples, int count, espeak_EVENT* /*events*/) {
  SynthesisRun* run = tRun;
  if (!run) return 1;
  // Checked at every piece, so a superseded synthesis runs on for at most one more piece of
  // kPieceMs audio.
  if (run->latest->load() != run->ticket) {
    run->cancelled = true;
    return 1;  // ends this synthesis
  }
  if (samples && count > 0) {
    // Nothing may be thrown through eSpeak NG's C code: a failing sink ends the synthesis.
    try {
      // The piece is kept before the sink sees it, so audio the sink failed on still reaches the
      // result.
      run->audio->samples.insert(run->audio->samples.end(), samples, samples + count);
      if (*run->sink) (*run->sink)(run->audio->sampleRate, samples, size_t(count));
    } catch (const std::exception& e) {
      run->failure = e.what();
      return 1;
    } catch (...) {
      run->failure = "the audio could not be taken";
      return 1;
    }
  }
  return 0;
}

std::string StatusMessage(espeak_ng_STATUS status) {
  char text[512] = {};
  espeak_ng_GetStatusCodeMessage(status, text, sizeof text);
  return text;
}

// Only 1 to 40 ASCII letters, digits, '-' or '_' reach eSpeak NG: "en-us" passes, "../x" does not.
bool IsVoiceName(std::string_view voice) {
  return !voice.empty() && voice.size() <= 40 &&
         std::all_of(voice.begin(), voice.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_';
         });
}

SpeechResult Result(SpeechStatus status, std::string message) {
  SpeechResult result;
  result.status = status;
  result.message = std::move(message);
  return result;
}

// Low byte first: 0x1234 with two bytes appends 34 then 12.
void PutLe(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += char((value >> (8 * i)) & 0xFF);
}

}  // namespace

std::string SpeechVoiceFor(std::string_view language) {
  // Up to nine digits are read as a locale id, which keeps stol within int32: "2052" is 0x804,
  // whose low ten bits are 0x04, giving "cmn". Longer digit strings fall through to the table and
  // find nothing.
  const std::string name = Trim(language);
  if (!name.empty() && name.size() <= 9 &&
      name.find_first_not_of("0123456789") == std::string::npos)
    return SpeechVoiceFor(int32_t(std::stol(name)));
  for (const auto& entry : kVoices)
    if (EqualsIgnoreAsciiCase(name, entry.language)) return entry.voice;
  return {};
}

std::string SpeechVoiceFor(int32_t localeId) {
  // Exact ids come before the primary-language mask, so 1033 gets "en-us" while 2057 (0x809,
  // primary 0x09) gets "en".
  if (localeId == 3076 || localeId == 5124) return "yue";  // Hong Kong, Macao
  if (localeId == 1033) return "en-us";
  switch (localeId & 0x3FF) {  // the primary language of the locale id
    case 0x04: return "cmn";
    case 0x09: return "en";
    case 0x11: return "ja";
    case 0x12: return "ko";
    case 0x0C: return "fr";
    case 0x07: return "de";
    case 0x19: return "ru";
    case 0x0A: return "es";
    default: return {};
  }
}

std::string GuessSpeechVoice(std::u16string_view text) {
  bool han = false, cyrillic = false;
  for (const char16_t c : text) {
    // Kana or Hangul decides at the first such character, while Han and Cyrillic are only noted;
    // Han then wins over Cyrillic, and text with both Han and kana is Japanese.
    if (c >= 0x3040 && c <= 0x30FF) return "ja";
    if ((c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x1100 && c <= 0x11FF) ||
        (c >= 0x3130 && c <= 0x318F))
      return "ko";
    han = han || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF);
    cyrillic = cyrillic || (c >= 0x0400 && c <= 0x04FF);
  }
  return han ? "cmn" : cyrillic ? "ru" : "en";
}

std::string_view SpeechStatusName(SpeechStatus status) {
  switch (status) {
    case SpeechStatus::Done: return "done";
    case SpeechStatus::Cancelled: return "cancelled";
    case SpeechStatus::EmptyText: return "nothing to speak";
    case SpeechStatus::NoVoice: return "no such voice";
    case SpeechStatus::Failed: return "speech failed";
  }
  return "speech failed";
}

// --- SpeechSynthesizer ---

// eSpeak NG as the synthesis thread sees it. It is started once for the process and never
// ended: espeak_ng_Terminate of the 1.51 library waits forever for a thread that synchronous
// output never starts. Only one synthesizer exists at a time, so only its thread touches this.
struct SpeechSynthesizer::Engine {
  // Stays false after a failed start, so each later request tries Start again and reports
  // startError when it fails.
  bool started = false;
  std::string startError;
  int sampleRate = 0;
  // Cleared when a switch fails, so the next request sets the voice again instead of trusting a
  // stale name.
  std::string voice;  // the voice loaded, empty when none

  static Engine& Process() {
    static Engine engine;
    return engine;
  }

  // The data folder is the library's own, or $ESPEAK_DATA_PATH. eSpeak NG sets LC_CTYPE to
  // C.UTF-8 (or another UTF-8 locale) here: its character classes depend on it.
  bool Start() {
    if (started) return true;
    espeak_ng_InitializePath(nullptr);
    espeak_ng_ERROR_CONTEXT context = nullptr;
    espeak_ng_STATUS status = espeak_ng_Initialize(&context);
    // The error context is cleared whatever the status; output is set up only when initialisation
    // succeeded.
    espeak_ng_ClearErrorContext(&context);
    if (status == ENS_OK)
      status = espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, kPieceMs, nullptr);
    if (status != ENS_OK) {
      startError = "the speech engine could not start (" + StatusMessage(status) +
                   "); its data comes with the Debian package espeak-ng-data";
      return false;
    }
    // The sample rate is read once here and given to every result.
    espeak_SetSynthCallback(&OnAudio);
    sampleRate = espeak_ng_GetSampleRate();
    started = true;
    return true;
  }

  bool UseVoice(const std::string& wanted, std::string* error) {
    if (!IsVoiceName(wanted)) {
      *error = "\"" + wanted + "\" is not a voice name";
      return false;
    }
    // Loading the voice that is already loaded is skipped, so Warm then Speak with one voice costs
    // nothing more.
    if (voice == wanted) return true;
    const espeak_ng_STATUS status = espeak_ng_SetVoiceByName(wanted.c_str());
    if (status != ENS_OK) {
      voice.clear();
      *error = "no voice \"" + wanted + "\" (" + StatusMessage(status) +
               "); voices come with the Debian package espeak-ng-data";
      return false;
    }
    voice = wanted;
    return true;
  }
};

SpeechSynthesizer::SpeechSynthesizer() {
  // When another synthesizer exists this throws before any thread starts, and the flag stays set
  // for that one.
  if (gSynthesizerExists.exchange(true))
    throw std::logic_error("only one speech synthesizer may exist at a time");
  thread_ = std::thread([this] { Run(); });
}

SpeechSynthesizer::~SpeechSynthesizer() {
  std::optional<Request> dropped;
  {
    std::lock_guard lock(mutex_);
    // stopping_ makes Run return at its next wait and Speak refuse; bumping latest_ cuts a
    // synthesis in progress short, and Run answers it Cancelled before the join returns.
    stopping_ = true;
    latest_.fetch_add(1);
    dropped.swap(pending_);
  }
  wake_.notify_all();
  thread_.join();
  // A warm-only request has no promise, so only a speaking one is answered here, after the join
  // and outside the lock.
  if (dropped && dropped->promise)
    dropped->promise->set_value(Result(SpeechStatus::Cancelled, "cancelled"));
  // Cleared only after the thread has ended, so a new synthesizer never overlaps this one's
  // thread.
  gSynthesizerExists.store(false);
}

std::future<SpeechResult> SpeechSynthesizer::Speak(std::u16string text, std::string voice,
                                                   AudioSink sink) {
  Request request;
  request.text = std::move(text);
  request.voice = std::move(voice);
  request.sink = std::move(sink);
  request.promise = std::make_shared<std::promise<SpeechResult>>();
  auto future = request.promise->get_future();
  std::optional<Request> replaced;
  {
    std::lock_guard lock(mutex_);
    // Once destruction has begun, a request is answered Cancelled at once and never queued.
    if (stopping_) {
      request.promise->set_value(Result(SpeechStatus::Cancelled, "cancelled"));
      return future;
    }
    // fetch_add returns the old value, so with latest_ at 4 the ticket is 5, and any synthesis
    // holding 4 or less stops at its next piece.
    request.ticket = latest_.fetch_add(1) + 1;
    // A waiting warm-only request is just overwritten; a waiting speaking one is kept aside and
    // answered Cancelled once the lock is released.
    if (pending_ && !pending_->warmOnly) replaced = std::move(pending_);
    pending_ = std::move(request);
  }
  wake_.notify_all();
  if (replaced) replaced->promise->set_value(Result(SpeechStatus::Cancelled, "cancelled"));
  return future;
}

void SpeechSynthesizer::Stop() {
  std::optional<Request> dropped;
  {
    std::lock_guard lock(mutex_);
    // The bump ends the synthesis in progress; a waiting warm-only request is dropped without an
    // answer, since it has no promise.
    latest_.fetch_add(1);
    if (pending_ && !pending_->warmOnly) dropped = std::move(pending_);
    pending_.reset();
  }
  if (dropped) dropped->promise->set_value(Result(SpeechStatus::Cancelled, "cancelled"));
}

void SpeechSynthesizer::Warm(std::string voice) {
  {
    std::lock_guard lock(mutex_);
    // latest_ is left alone, so warming never cuts short speech already in progress.
    if (stopping_ || pending_) return;  // a waiting request loads what it needs itself
    Request request;
    request.warmOnly = true;
    request.voice = std::move(voice);
    pending_ = std::move(request);
  }
  wake_.notify_all();
}

void SpeechSynthesizer::Run() {
  Engine& engine = Engine::Process();
  for (;;) {
    Request request;
    {
      std::unique_lock lock(mutex_);
      // The predicate covers spurious wake-ups and a notify sent before the wait began.
      wake_.wait(lock, [this] { return stopping_ || pending_.has_value(); });
      // Checked before taking a request, so a request still waiting at destruction is answered by
      // the destructor, not run.
      if (stopping_) return;
      request = std::move(*pending_);
      pending_.reset();
    }
    if (request.warmOnly) {
      std::string ignored;
      // Failures are ignored here; the next speaking request retries the start or the voice and
      // reports what went wrong.
      if (engine.Start()) engine.UseVoice(request.voice, &ignored);
      continue;
    }
    SpeechResult result;
    // Catching here means an exception from synthesis still answers the promise instead of ending
    // the thread.
    try {
      result = Synthesise(engine, request);
    } catch (const std::bad_alloc&) {
      result = Result(SpeechStatus::Failed, "out of memory");
    } catch (const std::exception& e) {
      result = Result(SpeechStatus::Failed, e.what());
    }
    request.promise->set_value(std::move(result));
  }
}

SpeechResult SpeechSynthesizer::Synthesise(Engine& engine, Request& request) {
  // Catches a request that a newer Speak or a Stop overtook between being taken and starting.
  if (latest_.load() != request.ticket) return Result(SpeechStatus::Cancelled, "cancelled");
  const std::u16string trimmed = Trim(request.text);
  // The limit applies to trimmed UTF-16 code units before conversion: 20001 units fail, with that
  // count in the message.
  if (trimmed.size() > kMaxSpeechText)
    return Result(SpeechStatus::Failed,
                  "the text is too long to speak (" + std::to_string(trimmed.size()) +
                      " characters; at most " + std::to_string(kMaxSpeechText) + ")");
  const std::string text = ToUtf8(trimmed);
  // Blank text is refused before the engine is started.
  if (text.empty()) return Result(SpeechStatus::EmptyText, "nothing to speak");
  if (!engine.Start()) return Result(SpeechStatus::Failed, engine.startError);
  std::string error;
  if (!engine.UseVoice(request.voice, &error)) return Result(SpeechStatus::NoVoice, error);

  SpeechResult result;
  result.audio.sampleRate = engine.sampleRate;
  SynthesisRun run;
  run.ticket = request.ticket;
  run.latest = &latest_;
  run.sink = &request.sink;
  run.audio = &result.audio;
  // The length passed includes the terminating null.
  tRun = &run;
  // Plain text: no SSML, no phoneme input, so that "<" or "[[" in a text is only read.
  const espeak_ng_STATUS status = espeak_ng_Synthesize(
      text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
  tRun = nullptr;
  // A sink failure outranks cancellation, and cancellation outranks the engine's status; latest_
  // is checked again to catch a newer request arriving after the last piece. The audio made so far
  // stays in the result whichever way it ends.
  if (run.failure) {
    result.status = SpeechStatus::Failed;
    result.message = "speech failed: " + *run.failure;
  } else if (run.cancelled || latest_.load() != request.ticket) {
    result.status = SpeechStatus::Cancelled;
    result.message = "cancelled";
  } else if (status != ENS_OK) {
    result.status = SpeechStatus::Failed;
    result.message = "speech failed: " + StatusMessage(status);
  } else {
    result.status = SpeechStatus::Done;
  }
  return result;
}

// --- WAV ---

std::string WavBytes(const PcmAudio& audio) {
  // Two bytes per sample; WriteWav refuses audio whose sizes would not fit these 32-bit fields.
  const uint32_t dataBytes = uint32_t(audio.samples.size() * 2);
  // A negative sample rate is written as 0.
  const uint32_t rate = uint32_t(std::max(audio.sampleRate, 0));
  std::string out;
  out.reserve(44 + dataBytes);
  out += "RIFF";
  // The RIFF size counts everything after its own field: 1000 samples give 2000 data bytes, a RIFF
  // size of 2036 and a 2044-byte file.
  PutLe(out, 36 + dataBytes, 4);
  out += "WAVEfmt ";
  PutLe(out, 16, 4);  // size of the format chunk
  PutLe(out, 1, 2);   // PCM
  PutLe(out, 1, 2);   // mono
  PutLe(out, rate, 4);
  PutLe(out, rate * 2, 4);  // bytes per second
  PutLe(out, 2, 2);         // bytes per frame
  PutLe(out, 16, 2);        // bits per sample
  out += "data";
  PutLe(out, dataBytes, 4);
  // Each sample is written as its two's-complement bits, low byte first.
  for (const int16_t sample : audio.samples) PutLe(out, uint16_t(sample), 2);
  return out;
}

bool WriteWav(const std::filesystem::path& path, const PcmAudio& audio, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = path.string() + " could not be written: " + why;
    return false;
  };
  // The largest count is (4294967295 - 44) / 2 = 2147483625 samples, so the header's sizes stay
  // within uint32.
  if (audio.samples.size() > (uint32_t(-1) - 44) / 2) {
    if (error) *error = "too much audio for one WAV file";
    return false;
  }
  const std::string bytes = WavBytes(audio);
  // Short writes are continued and EINTR is retried; a write of zero bytes counts as failure.
  auto writeAll = [&bytes](int fd) -> std::string {
    for (size_t written = 0; written < bytes.size();) {
      const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return n < 0 ? std::strerror(errno) : "nothing written";
      written += static_cast<size_t>(n);
    }
    return {};
  };
  // A device or a pipe the user named (/dev/null, /dev/stdout, a FIFO) is written to as it is.
  struct stat old {
  }, target{};
  // lstat looks at the path itself, so a link is seen as a link; the stat below follows it to its
  // target.
  const bool existed = ::lstat(path.c_str(), &old) == 0;
  if (existed && S_ISDIR(old.st_mode)) return fail("it is a folder");
  // A missing path or a regular file at the end of any link falls through to the temporary-file
  // path below.
  if (::stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode) && !S_ISDIR(target.st_mode)) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return fail(std::strerror(errno));
    std::string reason = writeAll(fd);
    if (::close(fd) != 0 && reason.empty()) reason = std::strerror(errno);
    // True when nothing failed; otherwise fail records the reason and returns false.
    return reason.empty() || fail(reason);
  }
  // A file is written beside the target and renamed over it: a full disk leaves the old file as
  // it was. lstat: a link there is replaced, never written through. A file of the user's keeps
  // its permissions.
  const mode_t mode = existed && S_ISREG(old.st_mode) ? (old.st_mode & 0777) : 0666;
  // The process id and a counter keep temporary names apart between processes and threads, and
  // O_EXCL refuses a name that already exists.
  static std::atomic<unsigned> counter{0};
  // The temporary file sits in the target's folder, so the rename stays on one filesystem.
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  const std::filesystem::path temp =
      folder / ("." + path.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                std::to_string(++counter));
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return fail(std::strerror(errno));
  std::string reason = writeAll(fd);
  // fsync runs before the rename, so the target is only replaced once the new bytes are on disk.
  if (reason.empty() && ::fsync(fd) != 0) reason = std::strerror(errno);
  if (::close(fd) != 0 && reason.empty()) reason = std::strerror(errno);
  if (reason.empty() && ::rename(temp.c_str(), path.c_str()) != 0) reason = std::strerror(errno);
  if (reason.empty()) return true;
  ::unlink(temp.c_str());
  return fail(reason);
}

}  // namespace vostra::host
