#include "host/cli/AudioPlayback.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMediaDevices>
#include <QTimer>

#include <cstdio>
#include <memory>

#include "common/Log.h"

namespace vostra::host::cli {
namespace {

// How often the wait looks at the interrupt flag (Ctrl-C).
constexpr int kInterruptPollMs = 50;

// Qt Multimedia's own talk ("PulseAudioService: pa_context_connect() failed" without a sound
// server) says nothing the command does not say itself: it shows only with logging on.
void QuietUnlessLogging(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (!logging::On() && type != QtFatalMsg) return;
  const QByteArray line = qFormatLogMessage(type, context, message).toLocal8Bit() + '\n';
  std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
}

std::string SinkErrorText(QAudio::Error error) {
  switch (error) {
    case QAudio::OpenError: return "the audio output could not be opened";
    case QAudio::IOError: return "the audio output failed";
    case QAudio::UnderrunError: return "the audio output ran dry";
    case QAudio::FatalError: return "the audio output failed";
    case QAudio::NoError: break;
  }
  return {};
}

}  // namespace

PlaybackEnd PlayPcm(const PcmAudio& audio, const std::atomic<bool>& interrupted,
                    std::string* error) {
  qInstallMessageHandler(&QuietUnlessLogging);
  // Qt Multimedia needs an application object and its event loop; a command line has none.
  std::unique_ptr<QCoreApplication> app;
  if (!QCoreApplication::instance()) {
    static int argc = 1;
    static char name[] = "vostra";
    static char* argv[] = {name, nullptr};
    app = std::make_unique<QCoreApplication>(argc, argv);
  }
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (device.isNull()) {
    *error = "no audio output found; write the speech to a file with --output FILE.wav";
    return PlaybackEnd::Failed;
  }
  QAudioFormat format;
  format.setSampleRate(audio.sampleRate);
  format.setChannelCount(1);
  format.setSampleFormat(QAudioFormat::Int16);
  if (!device.isFormatSupported(format)) {
    *error = "the audio output " + device.description().toStdString() +
             " takes no 16-bit mono at " + std::to_string(audio.sampleRate) +
             " Hz; write a file with --output FILE.wav";
    return PlaybackEnd::Failed;
  }

  QByteArray bytes(reinterpret_cast<const char*>(audio.samples.data()),
                   qsizetype(audio.samples.size() * sizeof(int16_t)));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QAudioSink sink(device, format);
  QEventLoop loop;
  bool wasInterrupted = false;
  // The sink goes idle once the buffer is played out, or stops on an error.
  QObject::connect(&sink, &QAudioSink::stateChanged, &loop, [&](QAudio::State state) {
    if (state == QAudio::IdleState || state == QAudio::StoppedState) loop.quit();
  });
  QTimer poll;
  poll.setInterval(kInterruptPollMs);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (!interrupted.load()) return;
    wasInterrupted = true;
    loop.quit();
  });
  sink.start(&buffer);
  if (sink.error() != QAudio::NoError) {
    *error = SinkErrorText(sink.error());
    return PlaybackEnd::Failed;
  }
  poll.start();
  loop.exec();
  const QAudio::Error failure = sink.error();
  sink.stop();
  if (wasInterrupted) return PlaybackEnd::Interrupted;
  if (failure != QAudio::NoError && failure != QAudio::UnderrunError) {
    *error = SinkErrorText(failure);
    return PlaybackEnd::Failed;
  }
  return PlaybackEnd::Played;
}

}  // namespace vostra::host::cli
