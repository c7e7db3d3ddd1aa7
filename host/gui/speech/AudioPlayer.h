// Sound for the desktop: PCM that arrives piece by piece (speech as it is synthesised, a recording
// as it is decoded) played on the default audio output through Qt Multimedia, from the first piece
// on. A new stream or Stop ends the one playing at once.
#pragma once
#include <QAudioFormat>
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

namespace vostra::gui {

// Where the samples go.
class TAudioOutput {
 public:
  virtual ~TAudioOutput() = default;
  // Opens the output for the format; empty, or why it cannot.
  virtual QString Open(const QAudioFormat& format) = 0;
  // Takes what it can take now; the number of bytes taken.
  virtual qint64 Write(const char* data, qint64 size) = 0;
  // Everything written has been heard.
  virtual bool Drained() const = 0;
  // Ends at once; what was not heard yet is dropped.
  virtual void Stop() = 0;
};

using AudioOutputFactory = std::function<std::unique_ptr<TAudioOutput>()>;

// The system's default output (QAudioSink). Open says so when there is none.
std::unique_ptr<TAudioOutput> MakeSystemAudioOutput();

class TAudioPlayer : public QObject {
  Q_OBJECT
 public:
  // How often queued audio is handed to the output.
  static constexpr int kFeedMs = 10;

  explicit TAudioPlayer(AudioOutputFactory output = {}, QObject* parent = nullptr);
  ~TAudioPlayer() override;

  // Ends what plays and starts a stream under the caller's ticket (a number that grows). Pieces
  // of older tickets are dropped from then on.
  void Begin(uint64_t ticket);
  // A piece of the stream; the output opens for the first piece's format.
  void Append(uint64_t ticket, const QAudioFormat& format, const QByteArray& pcm);
  // Nothing more comes: the stream finishes once the output has played it.
  void End(uint64_t ticket);
  // Ends the stream at once (Finished(false)).
  void Stop();

  bool Active() const { return state_ != State::Idle; }
  uint64_t Ticket() const { return ticket_; }
  // Bytes of the current (or last) stream handed to the output.
  qint64 BytesPlayed() const { return bytesPlayed_; }

 signals:
  // The first audio of the stream reached the output.
  void Started(quint64 ticket);
  // The stream ended: played to its end (true), or stopped or failed (false).
  void Finished(quint64 ticket, bool played);
  // The output could not play (no device, refused format); Finished(false) follows.
  void Failed(quint64 ticket, const QString& reason);

 private:
  enum class State { Idle, Waiting, Playing };
  void Feed();
  void Finish(bool played);

  AudioOutputFactory makeOutput_;
  std::unique_ptr<TAudioOutput> output_;
  QAudioFormat format_;
  std::deque<QByteArray> queue_;
  qsizetype queuedOffset_ = 0;  // bytes of queue_.front() already written
  State state_ = State::Idle;
  uint64_t ticket_ = 0;
  bool ended_ = false;
  qint64 bytesPlayed_ = 0;
  QTimer feed_;
};

}  // namespace vostra::gui
