// Online pronunciation of a word: the MP3 that 有道词典 serves for its UK or US reading, fetched
// through the web layer (its time limits, proxy and outcomes). Decoding and playing it is the
// desktop's part.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "web/Outcome.h"
#include "web/RunControl.h"

namespace vostra::host {

enum class PronunciationAccent : uint8_t { UK = 1, US = 2 };

// The dictionary engine whose base address (services.ini [DictTS]) serves the recordings.
inline constexpr std::u16string_view kYoudaoDictEngine = u"有道词典";

struct PronunciationAudio {
  RunOutcome outcome;       // Answered with audio in `bytes`, or why there is none
  std::string bytes;        // the MP3 as served
  std::string contentType;  // as served, may be empty
};

// "{base}/dictvoice?audio={word}&type=1" (UK) or "&type=2" (US), the word percent-encoded.
std::string YoudaoPronunciationUrl(std::u16string_view base, std::u16string_view word,
                                   PronunciationAccent accent);

// Fetches the recording of `word`. Outcomes: Answered; NotFound for an empty word or an empty
// answer; NotConfigured without a base address; Unreadable when the answer is not audio; and the
// transfer's failures (cannot connect, timed out, HTTP status, too many requests, cancelled
// through `control`).
PronunciationAudio FetchYoudaoPronunciation(std::u16string_view word, PronunciationAccent accent,
                                            RunControl* control = nullptr);

// True when the bytes begin like an MP3 file: an ID3 tag or an MPEG audio frame header.
bool LooksLikeMp3(std::string_view bytes);

}  // namespace vostra::host
