#include "host/gui/speech/SpeechControls.h"

#include <QAction>
#include <QAudioBuffer>
#include <QAudioDecoder>
#include <QBuffer>
#include <QComboBox>
#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QTextDocumentFragment>
#include <QToolTip>
#include <algorithm>
#include <fstream>
#include <sstream>

#include "common/AppPaths.h"
#include "common/ProfileFile.h"
#include "localdict/LocalDictSettings.h"
#include "host/core/EngineOutcome.h"
#include "host/core/SysCfg.h"
#include "host/gui/views/EngineList.h"
#include "host/gui/views/LocalDictPage.h"
#include "host/gui/base/Messages.h"
#include "host/gui/base/QtText.h"
#include "host/gui/mainwindow/MainWindow.h"
#include "web/Outcome.h"
#include "web/RunControl.h"

namespace vostra::gui {
namespace {

// How often the end of a synthesis is looked for.
constexpr int kSpeechWatchMs = 10;
// The recording is decoded to what the local voice gives, so that one output format serves both.
constexpr int kDecodedSampleRate = 22050;

QAudioFormat PcmFormat(int sampleRate) {
  QAudioFormat format;
  format.setSampleRate(sampleRate);
  format.setChannelCount(1);
  format.setSampleFormat(QAudioFormat::Int16);
  return format;
}

bool IsLatinVoice(const std::string& voice) {
  return voice == "en" || voice == "en-us" || voice == "fr" || voice == "de" || voice == "es";
}

// Why the recording is not there, in the user's words.
QString PronunciationProblem(const RunOutcome& outcome) {
  if (outcome.kind == Outcome::NotConfigured) return QStringLiteral("没有设置有道词典的地址");
  if (outcome.kind == Outcome::NotFound) return QStringLiteral("有道词典没有这个词的发音");
  host::TEngineOutcome described;
  described.EngineName = std::u16string(host::kYoudaoDictEngine);
  described.Outcome = std::string(OutcomeCode(outcome.kind));
  described.Status = outcome.httpStatus;
  described.Detail = outcome.detail;
  return QStringLiteral("有道词典的发音取不到（%1）").arg(Q(host::OutcomeReason(described)));
}

// A small square icon showing one character, for the buttons inside the query box.
QIcon GlyphIcon(const QString& glyph) {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(60, 110, 190), 2));
  painter.setBrush(QColor(232, 240, 252));
  painter.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
  QFont font = painter.font();
  font.setPixelSize(20);
  painter.setFont(font);
  painter.setPen(QColor(30, 70, 140));
  painter.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, glyph);
  painter.end();
  return QIcon(pixmap);
}

// The recordings of the dictionaries in the settings' folders.
std::vector<localdict::Recording> SettingsRecordings(const QString& word) {
  return SettingsDictionaries().Recordings(U(word));
}

// The parts of a recording's path: "sound://uk/hello_1.mp3" has sound, uk, hello, 1 and mp3.
std::vector<std::string> PathParts(const std::string& reference) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : reference + "/") {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      part += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    } else if (!part.empty()) {
      parts.push_back(part);
      part.clear();
    }
  }
  return parts;
}

}  // namespace

const localdict::Recording* PickRecording(const std::vector<localdict::Recording>& recordings,
                                          host::PronunciationAccent accent) {
  static const std::vector<std::string> kUk = {"uk", "gb", "br", "bre"}, kUs = {"us", "am", "ame"};
  auto named = [](const localdict::Recording& r, const std::vector<std::string>& marks) {
    for (const auto& part : PathParts(r.reference))
      if (std::find(marks.begin(), marks.end(), part) != marks.end()) return true;
    return false;
  };
  const auto& mine = accent == host::PronunciationAccent::UK ? kUk : kUs;
  const auto& other = accent == host::PronunciationAccent::UK ? kUs : kUk;
  for (const auto& r : recordings)
    if (named(r, mine)) return &r;
  for (const auto& r : recordings)
    if (!named(r, other)) return &r;
  return nullptr;
}

std::string VoiceForText(std::u16string_view text, int32_t localeId) {
  const std::string language = host::SpeechVoiceFor(localeId);
  const std::string script = host::GuessSpeechVoice(text);
  if (language.empty() || language == script) return script.empty() ? language : script;
  // Han characters alone do not tell Chinese from Japanese or Cantonese: the language does.
  if (script == "cmn" && (language == "ja" || language == "yue")) return language;
  // Latin letters: the language's voice when it is written in them, else English.
  if (script == "en") return IsLatinVoice(language) ? language : script;
  return script;
}

std::string VoiceForAccent(std::u16string_view word, host::PronunciationAccent accent) {
  const std::string script = host::GuessSpeechVoice(word);
  if (script != "en") return script;
  return host::SpeechVoiceFor(accent == host::PronunciationAccent::UK ? "en-gb" : "en-us");
}

// A recording being decoded: its bytes, the device the decoder reads them from, the decoder.
struct TSpeechControls::Decoding {
  QByteArray bytes;
  QBuffer source;
  QAudioDecoder decoder;
  bool heard = false;  // some audio came out
};

TSpeechControls::TSpeechControls(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)), player_(services_.output) {
  if (!services_.notify)
    services_.notify = [](const QString& text) { QToolTip::showText(QCursor::pos(), text); };
  if (!services_.recordings) services_.recordings = SettingsRecordings;
  if (!services_.audioProblem) {
    const bool systemOutput = !services_.output;
    services_.audioProblem = [systemOutput] {
      return systemOutput && QMediaDevices::audioOutputs().isEmpty()
                 ? QStringLiteral("没有可用的音频输出设备，无法朗读。")
                 : QString();
    };
  }
  speechWatch_.setInterval(kSpeechWatchMs);
  connect(&speechWatch_, &QTimer::timeout, this, &TSpeechControls::CheckSpeech);
  connect(&player_, &TAudioPlayer::Failed, this, [this](quint64 ticket, const QString& reason) {
    if (ticket == ticket_) Notify(reason);
  });
  connect(&player_, &TAudioPlayer::Finished, this, &TSpeechControls::PlayerFinished);
}

// Nothing may call back into this object once it is gone: the fetch is aborted and joined, and
// the synthesizer's thread ends with it. Calls they posted here go with the object.
TSpeechControls::~TSpeechControls() {
  StopWork();
  decoding_.reset();
  synthesizer_.reset();
}

void TSpeechControls::Notify(const QString& text) { services_.notify(text); }

uint64_t TSpeechControls::Begin() {
  ++ticket_;  // first: what the old request still reports is of an older ticket
  StopWork();
  player_.Begin(ticket_);
  SetActive(true);
  return ticket_;
}

void TSpeechControls::StopWork() {
  if (fetchControl_) fetchControl_->Abort();
  if (fetchThread_.joinable()) fetchThread_.join();
  fetchControl_.reset();
  DropDecoding();
  if (speaking_.valid()) {
    synthesizer_->Stop();
    speaking_ = {};
  }
  speechWatch_.stop();
  player_.Stop();
}

// The decoder may be the one whose signal is being handled: it is cut off now and goes later.
void TSpeechControls::DropDecoding() {
  if (!decoding_) return;
  QObject::disconnect(&decoding_->decoder, nullptr, this, nullptr);
  Decoding* old = decoding_.release();
  QTimer::singleShot(0, [old] { delete old; });
}

void TSpeechControls::Stop() {
  ++ticket_;
  StopWork();
  if (active_) {
    SetActive(false);
    emit Ended(false);
  }
}

void TSpeechControls::SetActive(bool active) {
  if (active_ == active) return;
  active_ = active;
  emit ActiveChanged(active);
}

void TSpeechControls::Pronounce(const QString& word, host::PronunciationAccent accent) {
  const QString trimmed = word.trimmed();
  if (trimmed.isEmpty()) {
    Stop();
    Notify(QStringLiteral("请先输入要发音的单词。"));
    return;
  }
  const uint64_t ticket = Begin();
  auto control = std::make_shared<RunControl>();
  fetchControl_ = control;
  fetchThread_ =
      std::thread([this, ticket, control, trimmed, accent, recordings = services_.recordings] {
        host::PronunciationAudio audio;
        QString source = QStringLiteral("有道词典");
        // A dictionary's own recording first: no network, and the reading its articles give.
        const auto local = recordings(trimmed);
        if (const localdict::Recording* pick = PickRecording(local, accent)) {
          source = Q(pick->dictionary);
          std::ifstream in(pick->file, std::ios::binary);
          std::ostringstream bytes;
          bytes << in.rdbuf();
          audio.bytes = bytes.str();
          if (!audio.bytes.empty()) audio.outcome.kind = Outcome::Answered;
        }
        if (audio.bytes.empty()) {
          source = QStringLiteral("有道词典");
          audio = host::FetchYoudaoPronunciation(U(trimmed), accent, control.get());
        }
        QMetaObject::invokeMethod(
            this,
            [this, ticket, trimmed, accent, source, audio = std::move(audio)] {
              Fetched(ticket, trimmed, accent, audio, source);
            },
            Qt::QueuedConnection);
      });
}

void TSpeechControls::Fetched(uint64_t ticket, const QString& word,
                              host::PronunciationAccent accent,
                              const host::PronunciationAudio& audio, const QString& source) {
  if (ticket != ticket_) return;
  if (fetchThread_.joinable()) fetchThread_.join();
  fetchControl_.reset();
  if (audio.outcome.kind == Outcome::Answered) {
    Decode(ticket, word, accent, audio.bytes, source);
    return;
  }
  Notify(PronunciationProblem(audio.outcome) + QStringLiteral("，改用本地语音。"));
  SpeakLocal(ticket, word, VoiceForAccent(U(word), accent));
}

void TSpeechControls::Decode(uint64_t ticket, const QString& word, host::PronunciationAccent accent,
                             const std::string& mp3, const QString& source) {
  decoding_ = std::make_unique<Decoding>();
  Decoding& d = *decoding_;
  d.bytes = QByteArray::fromStdString(mp3);
  d.source.setBuffer(&d.bytes);
  d.source.open(QIODevice::ReadOnly);
  auto fallBack = [this, ticket, word, accent, source](const QString& why,
                                                       const QString& detail = {}) {
    if (word.isEmpty()) {  // a page's recording: no word to say instead
      Notify(WithDetail(QStringLiteral("%1无法播放（%2）。").arg(source, why), detail));
      Stop();
      return;
    }
    Notify(WithDetail(QStringLiteral("%1的发音无法播放（%2），改用本地语音。").arg(source, why),
                      detail));
    DropDecoding();
    SpeakLocal(ticket, word, VoiceForAccent(U(word), accent));
  };
  if (!d.decoder.isSupported()) {
    fallBack(QStringLiteral("没有音频解码器"));
    return;
  }
  d.decoder.setAudioFormat(PcmFormat(kDecodedSampleRate));
  d.decoder.setSourceDevice(&d.source);
  connect(&d.decoder, &QAudioDecoder::bufferReady, this, [this, ticket] {
    if (ticket != ticket_ || !decoding_) return;
    const QAudioBuffer buffer = decoding_->decoder.read();
    if (!buffer.isValid()) return;
    decoding_->heard = true;
    player_.Append(ticket, buffer.format(),
                   QByteArray(buffer.constData<char>(), qsizetype(buffer.byteCount())));
  });
  connect(&d.decoder, &QAudioDecoder::finished, this, [this, ticket, fallBack] {
    if (ticket != ticket_ || !decoding_) return;
    if (!decoding_->heard) {
      fallBack(QStringLiteral("录音是空的"));
      return;
    }
    player_.End(ticket);
  });
  connect(&d.decoder, qOverload<QAudioDecoder::Error>(&QAudioDecoder::error), this,
          [this, ticket, fallBack](QAudioDecoder::Error) {
            if (ticket != ticket_ || !decoding_) return;
            // What was decoded before the fault is heard; a recording that gave nothing is
            // replaced by the local voice.
            if (decoding_->heard) {
              player_.End(ticket);
              return;
            }
            fallBack(QStringLiteral("录音无法解码"), decoding_->decoder.errorString());
          });
  d.decoder.start();
}

void TSpeechControls::PlayRecording(const QString& file) {
  const uint64_t ticket = Begin();
  const QString source = QStringLiteral("录音 %1").arg(QFileInfo(file).fileName());
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly)) {
    Stop();
    Notify(QStringLiteral("%1无法读取：%2").arg(source, in.errorString()));
    return;
  }
  Decode(ticket, QString(), host::PronunciationAccent::UK, in.readAll().toStdString(), source);
}

void TSpeechControls::Speak(const QString& text, const std::string& voice) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) {
    Stop();
    Notify(QStringLiteral("没有可朗读的文字。"));
    return;
  }
  SpeakLocal(Begin(), trimmed, voice);
}

void TSpeechControls::SpeakLocal(uint64_t ticket, const QString& text, const std::string& voice) {
  if (!synthesizer_) {
    try {
      synthesizer_ = std::make_unique<host::SpeechSynthesizer>();
    } catch (const std::exception& e) {
      Stop();
      Notify(WithDetail(QStringLiteral("本地语音无法启动。"), QString::fromUtf8(e.what())));
      return;
    }
  }
  // Each piece is handed to this thread as soon as it is made; the first plays at once.
  speaking_ = synthesizer_->Speak(
      U(text), voice, [this, ticket](int sampleRate, const int16_t* samples, size_t count) {
        const QByteArray pcm(reinterpret_cast<const char*>(samples),
                             qsizetype(count * sizeof(int16_t)));
        QMetaObject::invokeMethod(
            this,
            [this, ticket, sampleRate, pcm] { player_.Append(ticket, PcmFormat(sampleRate), pcm); },
            Qt::QueuedConnection);
      });
  speakingTicket_ = ticket;
  speechWatch_.start();
}

void TSpeechControls::CheckSpeech() {
  if (!speaking_.valid()) {
    speechWatch_.stop();
    return;
  }
  if (speaking_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
  speechWatch_.stop();
  host::SpeechResult result = speaking_.get();
  result.audio = {};  // the pieces were played as they came
  // Posted behind the last pieces, which the synthesis posted before it ended.
  QMetaObject::invokeMethod(
      this, [this, ticket = speakingTicket_, result] { SpeechEnded(ticket, result); },
      Qt::QueuedConnection);
}

void TSpeechControls::SpeechEnded(uint64_t ticket, const host::SpeechResult& result) {
  if (ticket != ticket_) return;
  switch (result.status) {
    case host::SpeechStatus::Done:
    case host::SpeechStatus::Cancelled: player_.End(ticket); return;
    case host::SpeechStatus::EmptyText:
      Stop();
      Notify(QStringLiteral("没有可朗读的文字。"));
      return;
    case host::SpeechStatus::NoVoice:
      Stop();
      Notify(QStringLiteral("本地语音不会读这种语言（%1）。")
                 .arg(QString::fromStdString(result.message)));
      return;
    case host::SpeechStatus::Failed:
      Stop();
      Notify(WithDetail(QStringLiteral("本地语音出错。"), QString::fromStdString(result.message)));
      return;
  }
}

void TSpeechControls::PlayerFinished(uint64_t ticket, bool played) {
  if (ticket != ticket_ || !active_) return;
  // The output failed or the stream was stopped: what still makes audio for it ends too.
  if (!played) {
    ++ticket_;
    StopWork();
  }
  SetActive(false);
  emit Ended(played);
}

// ---- In the main window ------------------------------------------------------------------------

namespace {

// A word or phrase of English letters (apostrophes, hyphens and spaces between them).
bool IsEnglishWord(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return false;
  for (const QChar c : trimmed)
    if (!(c.isLetter() && c.unicode() < 0x250) && c != u'\'' && c != u'-' && c != u' ')
      return false;
  return true;
}

// The translation of the engine selected in the 翻译 tab's list, from the list's own copy of the
// answers (the popup's queries replace the binding's); empty when no answering engine is selected.
QString SelectedTranslation(TMainWindow& window) {
  const auto* engines = window.EngineList(host::QueryKind::Text)
                            ->findChild<TEngineList*>(QString(), Qt::FindDirectChildrenOnly);
  if (!engines) return {};
  const int selected = engines->SelectedAnswer();
  if (selected < 0) return {};
  // The page body holds the translation's lines HTML-escaped.
  const QString body = Q(engines->Answers().Body(size_t(selected)));
  return QTextDocumentFragment::fromHtml(QStringLiteral("<pre>%1</pre>").arg(body)).toPlainText();
}

}  // namespace

TSpeechControls* InstallSpeechControls(TMainWindow& window, TSpeechControls::Services services) {
  auto* controls = new TSpeechControls(std::move(services), &window);
  // The links of dictionary pages, in the window and the popup, play through these controls.
  SetSoundPlayer([controls](const QString& file) { controls->PlayRecording(file); });
  QObject::connect(controls, &QObject::destroyed, [] { SetSoundPlayer({}); });
  // The control that started what is under way: clicked again, it stops it.
  auto startedBy = std::make_shared<QObject*>(nullptr);
  QObject::connect(controls, &TSpeechControls::ActiveChanged, controls, [startedBy](bool active) {
    if (!active) *startedBy = nullptr;
  });
  auto toggle = [controls, startedBy](QObject* control, const std::function<void()>& start) {
    if (controls->Active() && *startedBy == control) {
      controls->Stop();
      return;
    }
    *startedBy = control;
    start();
  };

  // 词典: 英 and 美 inside the query box.
  QLineEdit* word = window.Combo(host::QueryKind::Dict)->lineEdit();
  auto addAccent = [&](host::PronunciationAccent accent, const QString& glyph, const char* name,
                       const QString& tip) {
    auto* action = new QAction(GlyphIcon(glyph), tip, word);
    action->setObjectName(QString::fromLatin1(name));
    action->setToolTip(tip +
                       QStringLiteral("（有道词典的录音，取不到时用本地语音；再点一次停止）"));
    word->addAction(action, QLineEdit::TrailingPosition);
    QObject::connect(action, &QAction::triggered, controls,
                     [=] { toggle(action, [=] { controls->Pronounce(word->text(), accent); }); });
  };
  addAccent(host::PronunciationAccent::UK, QStringLiteral("英"), "actSpeakUK",
            QStringLiteral("英式发音"));
  addAccent(host::PronunciationAccent::US, QStringLiteral("美"), "actSpeakUS",
            QStringLiteral("美式发音"));

  // 翻译: a row under the query box.
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("pnlReadAloud"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 4, 2);
  layout->setSpacing(4);
  auto makeButton = [&](const QString& caption, const char* name) {
    auto* button = new QPushButton(caption, row);
    button->setObjectName(QString::fromLatin1(name));
    button->setFixedHeight(22);
    button->setAutoDefault(false);
    layout->addWidget(button);
    return button;
  };
  QPushButton* readSource = makeButton(QStringLiteral("朗读原文"), "btnReadSource");
  QPushButton* readTranslation = makeButton(QStringLiteral("朗读译文"), "btnReadTranslation");
  QPushButton* stop = makeButton(QStringLiteral("停止朗读"), "btnStopReading");
  layout->addStretch(1);
  stop->setEnabled(false);
  window.AddQueryToolRow(host::QueryKind::Text, row);

  TMainWindow* frame = &window;
  QObject::connect(readSource, &QPushButton::clicked, controls, [=] {
    toggle(readSource, [=] {
      const QString text = frame->QueryText(host::QueryKind::Text);
      controls->Speak(text, VoiceForText(U(text), host::SysCfg.LangSrc));
    });
  });
  QObject::connect(readTranslation, &QPushButton::clicked, controls, [=] {
    toggle(readTranslation, [=] {
      const QString text = SelectedTranslation(*frame);
      if (text.trimmed().isEmpty()) {
        controls->Stop();
        controls->Notify(QStringLiteral("请先在左侧选择一个给出译文的翻译引擎。"));
        return;
      }
      controls->Speak(text, VoiceForText(U(text), host::SysCfg.LangTar));
    });
  });
  QObject::connect(stop, &QPushButton::clicked, controls, &TSpeechControls::Stop);
  QObject::connect(controls, &TSpeechControls::ActiveChanged, stop, &QPushButton::setEnabled);

  // 英 and 美 are for English words only.
  const auto accentsFor = [word] {
    const bool english = IsEnglishWord(word->text());
    for (QAction* action : word->actions())
      if (action->objectName().startsWith(QStringLiteral("actSpeak"))) action->setVisible(english);
  };
  QObject::connect(word, &QLineEdit::textChanged, controls, accentsFor);
  accentsFor();
  // Without an audio output nothing can be heard: the controls say so instead of failing later.
  const auto audioState = [controls, word, readSource, readTranslation] {
    const QString problem = controls->AudioProblem();
    for (QAction* action : word->actions())
      if (action->objectName().startsWith(QStringLiteral("actSpeak"))) {
        action->setEnabled(problem.isEmpty());
        action->setToolTip(
            problem.isEmpty()
                ? action->text() +
                      QStringLiteral("（有道词典的录音，取不到时用本地语音；再点一次停止）")
                : problem);
      }
    for (QPushButton* button : {readSource, readTranslation}) {
      button->setEnabled(problem.isEmpty());
      button->setToolTip(problem);
    }
  };
  auto* devices = new QMediaDevices(controls);
  QObject::connect(devices, &QMediaDevices::audioOutputsChanged, controls, audioState);
  audioState();
  return controls;
}

}  // namespace vostra::gui
