/*
 * Builds the dictionary engine's dictvoice address for a word and an accent, and fetches the
 * recording through an HttpSession bound to a RunControl. FetchYoudaoPronunciation trims the word,
 * reads the base address from ServiceConfig, performs one GET that follows redirects, and turns
 * each way out (abort, empty word, no address, transfer failure, empty or non-audio body) into a
 * RunOutcome. Every return goes through one finish step that stamps the elapsed milliseconds and
 * the control's transfer records. LooksLikeMp3 lets a body served without an audio content type
 * still count as audio.
 */
#include "host/media/Pronunciation.h"

#include <chrono>
#include <exception>

#include "common/EncodeUrl.h"
#include "common/StrUtil.h"
#include "common/TextCodec.h"
#include "web/HttpClient.h"
#include "web/ServiceConfig.h"

namespace vostra::host {
namespace {

// The result carries no bytes, only the outcome's kind and detail; the other outcome fields keep
// their defaults.
PronunciationAudio Without(Outcome kind, std::string detail) {
  PronunciationAudio audio;
  audio.outcome.kind = kind;
  audio.outcome.detail = std::move(detail);
  return audio;
}

}  // namespace

std::string YoudaoPronunciationUrl(std::u16string_view base, std::u16string_view word,
                                   PronunciationAccent accent) {
  // The base goes in unencoded and only the word is percent-encoded; the type is the accent's enum
  // value, so "read" with US gives "{base}/dictvoice?audio=read&type=2".
  return ToUtf8(base) + "/dictvoice?audio=" + ToUtf8(EncodeUrlParam(word)) +
         "&type=" + std::to_string(int(accent));
}

bool LooksLikeMp3(std::string_view bytes) {
  // Bytes FF FB pass the frame check (FB & E0 is E0, FB & 06 is 02); FF E0 fails it because its
  // layer bits are 00.
  if (bytes.starts_with("ID3")) return true;
  // Frame sync: eleven set bits; then a layer other than the reserved 00.
  return bytes.size() >= 4 && uint8_t(bytes[0]) == 0xFF && (uint8_t(bytes[1]) & 0xE0) == 0xE0 &&
         (uint8_t(bytes[1]) & 0x06) != 0;
}

PronunciationAudio FetchYoudaoPronunciation(std::u16string_view word, PronunciationAccent accent,
                                            RunControl* control) {
  const auto started = std::chrono::steady_clock::now();
  RunControl ownControl;
  // Without a caller's control a local one serves, so nothing aborts the fetch and its transfers
  // are still counted.
  RunControl& run = control ? *control : ownControl;
  // Captures `started` and `run` by reference, so early failures also get their time and transfer
  // records.
  const auto finish = [&](PronunciationAudio audio) {
    audio.outcome.ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - started)
                           .count();
    audio.outcome.transfers = run.Transfers();
    return audio;
  };

  // Checked before any work, so a control already aborted sends no request.
  if (run.Aborted()) return finish(Without(Outcome::Cancelled, ""));
  const std::u16string trimmed = Trim(word);
  if (trimmed.empty()) return finish(Without(Outcome::NotFound, "nothing to pronounce"));
  const std::u16string base = web::ServiceConfig::BaseUrl(u"DictTS", kYoudaoDictEngine);
  if (base.empty())
    return finish(Without(Outcome::NotConfigured, "no address for " + ToUtf8(kYoudaoDictEngine) +
                                                      " in services.ini [DictTS]"));

  web::HttpResponse response;
  try {
    web::HttpSession session(&run);
    web::HttpRequest request;
    request.url = YoudaoPronunciationUrl(base, trimmed, accent);
    request.followRedirects = true;
    request.headers = {{"Accept", "audio/mpeg,audio/*;q=0.9,*/*;q=0.5"}};
    response = session.Perform(request);
  } catch (const web::HttpError& e) {
    // An outcome already recorded in the run's transfers wins over the exception's own failure
    // kind.
    if (auto failed = OutcomeOfTransfers(run.Transfers())) {
      PronunciationAudio audio;
      audio.outcome = *failed;
      return finish(std::move(audio));
    }
    const Outcome kind = e.Failure() == TransferFailure::Aborted    ? Outcome::Cancelled
                         : e.Failure() == TransferFailure::TimedOut ? Outcome::TimedOut
                                                                    : Outcome::CannotConnect;
    return finish(Without(kind, e.what()));
  }
  // A Perform that returned can still leave a failed outcome in the records, and that is reported
  // before the body is looked at.
  if (auto failed = OutcomeOfTransfers(run.Transfers())) {
    PronunciationAudio audio;
    audio.outcome = *failed;
    return finish(std::move(audio));
  }
  if (response.body.empty())
    return finish(Without(Outcome::NotFound, "the service sent no recording"));
  // Either an "audio/" content type (any case) or an MP3 start is enough:
  // "application/octet-stream" with a body starting "ID3" is accepted.
  const bool audioType = ContainsIgnoreAsciiCase(response.contentType, "audio/");
  if (!audioType && !LooksLikeMp3(response.body))
    return finish(Without(
        Outcome::Unreadable,
        "the answer is not audio (" +
            (response.contentType.empty() ? std::string("no content type") : response.contentType) +
            ")"));
  PronunciationAudio audio;
  audio.outcome.kind = Outcome::Answered;
  audio.outcome.httpStatus = response.status;
  audio.bytes = std::move(response.body);
  audio.contentType = std::move(response.contentType);
  return finish(std::move(audio));
}

}  // namespace vostra::host
