#include "host/gui/speech/AudioPlayer.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QMediaDevices>
#include <algorithm>

namespace vostra::gui {
namespace {

// Audio the output holds ahead: short, so that Stop is heard at once.
constexpr qint64 kOutputBufferUs = 200'000;
// Playing may lag the clock a little (the output starts late, a short underrun): the output counts
// as drained this long after the audio's own duration even if it never reports idle.
constexpr qint64 kDrainGraceMs = 300;

// Qt Multimedia's default output, in push mode: the player hands it what it can take.
class TSystemAudioOutput : public TAudioOutput {
 public:
  QString Open(const QAudioFormat& format) override {
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) return QStringLiteral("没有可用的音频输出设备。");
    if (!device.isFormatSupported(format))
      return QStringLiteral("音频输出 %1 不能播放 %2 Hz 的声音。")
          .arg(device.description())
          .arg(format.sampleRate());
    format_ = format;
    sink_ = std::make_unique<QAudioSink>(device, format);
    sink_->setBufferSize(format.bytesForDuration(kOutputBufferUs));
    io_ = sink_->start();
    if (!io_ || sink_->error() == QAudio::OpenError || sink_->error() == QAudio::FatalError) {
      io_ = nullptr;
      return QStringLiteral("无法打开音频输出 %1。").arg(device.description());
    }
    return {};
  }

  qint64 Write(const char* data, qint64 size) override {
    if (!io_) return 0;
    const qint64 take = std::min<qint64>(size, sink_->bytesFree());
    if (take <= 0) return 0;
    const qint64 written = io_->write(data, take);
    if (written <= 0) return 0;
    if (!clock_.isValid()) clock_.start();
    written_ += written;
    return written;
  }

  bool Drained() const override {
    if (!io_ || !clock_.isValid()) return true;
    const QAudio::Error error = sink_->error();
    if (error == QAudio::IOError || error == QAudio::FatalError) return true;  // nothing more comes
    const qint64 durationMs = format_.durationForBytes(written_) / 1000;
    const qint64 elapsedMs = clock_.elapsed();
    if (elapsedMs >= durationMs + kDrainGraceMs) return true;
    // Idle after the last piece: the output ran out of audio.
    return sink_->state() == QAudio::IdleState && elapsedMs + kDrainGraceMs >= durationMs;
  }

  void Stop() override {
    if (!sink_) return;
    sink_->reset();  // drops what is buffered instead of playing it out
    sink_->stop();
    io_ = nullptr;
  }

 private:
  QAudioFormat format_;
  std::unique_ptr<QAudioSink> sink_;
  QIODevice* io_ = nullptr;
  QElapsedTimer clock_;
  qint64 written_ = 0;
};

}  // namespace

std::unique_ptr<TAudioOutput> MakeSystemAudioOutput() {
  return std::make_unique<TSystemAudioOutput>();
}

TAudioPlayer::TAudioPlayer(AudioOutputFactory output, QObject* parent)
    : QObject(parent),
      makeOutput_(output ? std::move(output) : AudioOutputFactory(&MakeSystemAudioOutput)) {
  feed_.setInterval(kFeedMs);
  connect(&feed_, &QTimer::timeout, this, &TAudioPlayer::Feed);
}

TAudioPlayer::~TAudioPlayer() {
  if (output_) output_->Stop();
}

void TAudioPlayer::Begin(uint64_t ticket) {
  Stop();
  ticket_ = ticket;
  state_ = State::Waiting;
  ended_ = false;
  bytesPlayed_ = 0;
}

void TAudioPlayer::Append(uint64_t ticket, const QAudioFormat& format, const QByteArray& pcm) {
  if (ticket != ticket_ || state_ == State::Idle || pcm.isEmpty()) return;
  if (!output_) {
    output_ = makeOutput_();
    const QString problem = output_->Open(format);
    if (!problem.isEmpty()) {
      output_.reset();
      emit Failed(ticket, problem);
      if (ticket_ == ticket && state_ != State::Idle) Finish(false);
      return;
    }
    format_ = format;
    feed_.start();
  }
  // One stream has one format; a piece in another one is no part of it.
  if (format != format_) return;
  queue_.push_back(pcm);
  Feed();
}

void TAudioPlayer::End(uint64_t ticket) {
  if (ticket != ticket_ || state_ == State::Idle) return;
  ended_ = true;
  if (!output_) {
    Finish(true);  // a stream without audio: nothing to wait for
    return;
  }
  Feed();
}

void TAudioPlayer::Stop() {
  if (state_ != State::Idle) Finish(false);
}

void TAudioPlayer::Feed() {
  if (state_ == State::Idle || !output_) return;
  while (!queue_.empty()) {
    const QByteArray& piece = queue_.front();
    const qint64 taken =
        output_->Write(piece.constData() + queuedOffset_, piece.size() - queuedOffset_);
    if (taken <= 0) break;
    bytesPlayed_ += taken;
    queuedOffset_ += taken;
    if (queuedOffset_ >= piece.size()) {
      queue_.pop_front();
      queuedOffset_ = 0;
    }
    if (state_ == State::Waiting) {
      state_ = State::Playing;
      emit Started(ticket_);
      if (state_ != State::Playing) return;  // stopped by a receiver of Started
    }
  }
  if (ended_ && queue_.empty() && output_->Drained()) Finish(true);
}

void TAudioPlayer::Finish(bool played) {
  state_ = State::Idle;
  feed_.stop();
  queue_.clear();
  queuedOffset_ = 0;
  if (output_) {
    output_->Stop();
    output_.reset();
  }
  emit Finished(ticket_, played);
}

}  // namespace vostra::gui
