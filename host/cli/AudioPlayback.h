// Playing synthesised speech on the default audio output, through Qt Multimedia.
#pragma once
#include <atomic>
#include <string>

#include "host/media/Speech.h"

namespace vostra::host::cli {

enum class PlaybackEnd { Played, Interrupted, Failed };

// Plays the audio to its end, or until `interrupted` rises. Failed (with the reason in *error)
// when there is no audio output or it refuses the audio.
PlaybackEnd PlayPcm(const PcmAudio& audio, const std::atomic<bool>& interrupted,
                    std::string* error);

}  // namespace vostra::host::cli
