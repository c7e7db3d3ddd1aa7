// Text on the screen, picked out with the mouse: the screen is frozen, the user drags a rectangle
// over it, and its text is recognised on the recognition worker (never on this thread). 截图翻译
// hands the text on to be translated; 截图识字 only copies it to the clipboard.
#pragma once
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "host/gui/screentext/RegionOverlay.h"
#include "host/gui/screentext/ScreenCapture.h"

class QImage;

namespace vostra::host {
class OcrWorker;
struct OcrResult;
}  // namespace vostra::host

namespace vostra::gui {

class TActions;
class TSelectionTranslation;
class TMainWindow;

class TScreenText : public QObject {
  Q_OBJECT
 public:
  enum class Purpose { Translate, CopyText };

  struct Services {
    // Shows recognised text to be translated, near a point of the screen (the rectangle's
    // bottom-left corner).
    std::function<void(const QString& text, const QRect& area)> present;
    // Takes the picture; default CaptureScreen.
    std::function<void(QObject* context, CaptureDone done)> capture;
    // The recognition languages; default: those of the query's source language (SysCfg).
    std::function<std::string()> languages;
    // A short notice (nothing found, text copied); default a message box.
    std::function<void(const QString& title, const QString& text)> notify;
    // Errors the user must act on (missing language data, a failed capture); default a message box.
    std::function<void(const QString& text)> report;
    std::filesystem::path tessdata;  // default: host::DefaultTessdataDir()
  };

  // Time for a menu that started the flow to leave the screen before it is captured.
  static constexpr int kSettleMs = 150;

  explicit TScreenText(Services services, QObject* parent = nullptr);
  ~TScreenText() override;

  // Starts the flow; a flow already under way is brought forward instead.
  void Start(Purpose purpose);
  bool Busy() const { return state_ != State::Idle; }
  TRegionOverlay* Overlay() const { return overlay_; }

  static QString Caption(Purpose purpose);

 signals:
  // The text that was presented or copied.
  void Recognised(const QString& text, vostra::gui::TScreenText::Purpose purpose);
  // The flow is over, whatever came of it.
  void Ended();

 private:
  enum class State { Idle, Capturing, Selecting, Recognising };

  void Captured(const TCaptureResult& result);
  void Recognise(const QRect& area, const QImage& pixels);
  void Answered(const host::OcrResult& result, const QRect& area);
  void End();

  Services services_;
  std::unique_ptr<host::OcrWorker> worker_;
  State state_ = State::Idle;
  Purpose purpose_ = Purpose::Translate;
  std::string languages_;
  QPointer<TRegionOverlay> overlay_;
};

// The feature in the program: 截图翻译 shows the text in the selection popup, notices go to the
// tray (a message box without one), the program's commands (the tray menu) get 截图翻译 and
// 截图识字 and the screen-translation shortcut starts 截图翻译. Lives as long as `selection`.
TScreenText* InstallScreenText(TMainWindow& window, TActions& actions,
                               TSelectionTranslation& selection);

// A recognition language as the user knows it: "chi_sim" -> "简体中文"; the code for others.
QString OcrLanguageName(const std::string& code);

// The message for a recognition without text, or that failed: what happened and what to do.
QString RecognitionMessage(const host::OcrResult& result);

}  // namespace vostra::gui
