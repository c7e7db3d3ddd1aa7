/*
 * Drives a screen-text action from capture, through selection, to recognition. Start asks the
 * capture service for a picture after a short delay. Captured then either recognises an area the
 * portal already cut out or opens a TRegionOverlay, and Recognise hands the pixels to an OCR
 * worker whose answer is queued back to Answered. state_ moves from Idle through Capturing,
 * Selecting and Recognising back to Idle; Start, Captured and Answered check it, so late or
 * repeated callbacks are dropped. InstallScreenText wires two menu actions and a global shortcut
 * to Start.
 */
#include "host/gui/screentext/ScreenText.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <algorithm>

#include "host/media/Ocr.h"
#include "host/core/SysCfg.h"
#include "host/core/ViewSettings.h"
#include "host/gui/base/Actions.h"
#include "host/gui/desktop/GlobalShortcut.h"
#include "host/gui/base/Messages.h"
#include "host/gui/popup/Popup.h"
#include "host/gui/base/QtText.h"
#include "host/gui/screentext/RegionOverlay.h"
#include "host/gui/popup/Selection.h"
#include "host/gui/mainwindow/MainWindow.h"

namespace vostra::gui {
namespace {

// How much of a copied text the notice repeats.
constexpr int kNoticeChars = 60;

// Fills every hook left empty, so the rest of the class calls them without null checks.
TScreenText::Services WithDefaults(TScreenText::Services s) {
  if (!s.capture) s.capture = &CaptureScreen;
  // The popup's source language; with 自动 Chinese and English, and the text is detected after.
  if (!s.languages)
    s.languages = [] { return host::OcrLanguagesFor(host::ViewSettings().Popup.Source); };
  if (!s.report) s.report = [](const QString& text) { ShowMessage(nullptr, text); };
  // The default notice ignores the title and shows only the text.
  if (!s.notify) s.notify = [](const QString&, const QString& text) { ShowMessage(nullptr, text); };
  // With the default present, a Translate result reaches listeners only through the Recognised
  // signal.
  if (!s.present) s.present = [](const QString&, const QRect&) {};
  if (s.tessdata.empty()) s.tessdata = host::DefaultTessdataDir();
  return s;
}

// Unknown codes pass through as the raw code, so the list still names every missing language.
QString LanguageList(const std::vector<std::string>& codes) {
  QStringList names;
  for (const auto& code : codes) names << OcrLanguageName(code);
  return names.join(QStringLiteral("、"));
}

}  // namespace

QString OcrLanguageName(const std::string& code) {
  static const std::pair<const char*, const char*> kNames[] = {
      {"eng", "英文"},     {"chi_sim", "简体中文"}, {"chi_tra", "繁体中文"}, {"jpn", "日文"},
      {"kor", "韩文"},     {"fra", "法文"},         {"deu", "德文"},         {"rus", "俄文"},
      {"spa", "西班牙文"}, {"ita", "意大利文"},     {"por", "葡萄牙文"},
  };
  // A linear lookup: a code outside the table, such as "hin", is shown as is.
  for (const auto& [known, name] : kNames)
    if (code == known) return QString::fromUtf8(name);
  return QString::fromStdString(code);
}

QString RecognitionMessage(const host::OcrResult& result) {
  switch (result.status) {
    // An empty string means there is nothing to tell the user, as for Cancelled.
    case host::OcrStatus::Recognised: return {};
    case host::OcrStatus::NoText: return QStringLiteral("所选区域中没有识别到文字。");
    case host::OcrStatus::EmptyImage: return QStringLiteral("所选区域是空的。");
    case host::OcrStatus::TooLarge:
      return QStringLiteral("所选区域太大（超过 4000 万像素），请框选小一些的区域。");
    case host::OcrStatus::MissingLanguage: {
      QStringList packages;
      for (const auto& package : result.missingPackages)
        packages << QString::fromStdString(package);
      // The packages are joined with spaces so that %2, used twice, reads as one install command.
      return QStringLiteral(
                 "缺少文字识别的语言数据：%1。\n请安装 %2（例如 sudo apt install %2），"
                 "或在“设置”中把源语言改为已安装的语言。")
          .arg(LanguageList(result.missingLanguages), packages.join(QLatin1Char(' ')));
    }
    // These three statuses share one message and add the worker's own text as detail.
    case host::OcrStatus::BadLanguage:
    case host::OcrStatus::NotAnImage:
    case host::OcrStatus::Failed:
      return WithDetail(QStringLiteral("文字识别失败。"), QString::fromStdString(result.message));
    case host::OcrStatus::Cancelled: return {};
  }
  // Reached only for a status value outside the enumerators.
  return {};
}

QString TScreenText::Caption(Purpose purpose) {
  return purpose == Purpose::Translate ? QStringLiteral("截图翻译") : QStringLiteral("截图识字");
}

TScreenText::TScreenText(Services services, QObject* parent)
    : QObject(parent), services_(WithDefaults(std::move(services))) {}

// The worker goes first (it answers what is waiting as cancelled, on its own thread); answers it
// posted here are dropped with this object.
TScreenText::~TScreenText() {
  worker_.reset();
  if (overlay_) overlay_->Close();
}

void TScreenText::Start(Purpose purpose) {
  // A second Start while busy does not start another capture; it only brings any overlay windows
  // to the front.
  if (state_ != State::Idle) {
    if (overlay_)
      for (const auto& window : overlay_->Windows())
        if (window) window->raise();
    return;
  }
  state_ = State::Capturing;
  purpose_ = purpose;
  // The languages are read on every Start, so a changed source language applies to the next
  // capture.
  languages_ = services_.languages();
  // The recogniser's thread comes with the first use, not with the program; the language data
  // loads while the user selects.
  if (!worker_) worker_ = std::make_unique<host::OcrWorker>(services_.tessdata);
  worker_->Warm(languages_);
  // The capture runs from the event loop, so Start returns before done can be called, even when
  // the grab path calls it synchronously.
  QTimer::singleShot(kSettleMs, this, [this] {
    services_.capture(this, [this](TCaptureResult result) { Captured(result); });
  });
}

void TScreenText::Captured(const TCaptureResult& result) {
  // Results arriving after End, or a second result, are ignored.
  if (state_ != State::Capturing) return;
  switch (result.status) {
    case TCaptureResult::Status::Cancelled: End(); return;
    case TCaptureResult::Status::Failed:
      services_.report(result.message);
      End();
      return;
    case TCaptureResult::Status::Captured: break;
  }
  if (result.chosenArea) {
    // The portal's own dialog already cut out the area.
    Recognise(result.picture.desktop, result.picture.image);
    return;
  }
  state_ = State::Selecting;
  // The overlay is a child of this object, so it also goes when this object is destroyed.
  overlay_ = new TRegionOverlay(result.picture, this);
  connect(overlay_, &TRegionOverlay::Selected, this, &TScreenText::Recognise);
  connect(overlay_, &TRegionOverlay::Cancelled, this, &TScreenText::End);
  overlay_->Show();
}

void TScreenText::Recognise(const QRect& area, const QImage& pixels) {
  // Uses deleteLater because this slot can run inside the overlay's own Selected emission; for a
  // portal-chosen area overlay_ is null.
  if (overlay_) overlay_->deleteLater();
  state_ = State::Recognising;
  // Converts to RGBX8888 to match the layout passed on, and passes bytesPerLine because rows may
  // be padded.
  const QImage image = pixels.convertToFormat(QImage::Format_RGBX8888);
  host::OcrImage request =
      host::OcrImage::FromPixels(image.width(), image.height(), int(image.bytesPerLine()),
                                 host::PixelLayout::Rgbx8888, image.constBits());
  // The answer comes on the worker's thread and is handed over to this one.
  worker_->Recognise(std::move(request), languages_, [this, area](host::OcrResult result) {
    // The queued call moves the answer onto this object's thread, where Answered may touch widgets
    // and the clipboard.
    QMetaObject::invokeMethod(
        this, [this, result = std::move(result), area] { Answered(result, area); },
        Qt::QueuedConnection);
  });
}

void TScreenText::Answered(const host::OcrResult& result, const QRect& area) {
  // Answers that come after End are dropped.
  if (state_ != State::Recognising) return;
  const QString caption = Caption(purpose_);
  if (result.status == host::OcrStatus::Recognised) {
    const QString text = Q(result.text);
    if (purpose_ == Purpose::Translate) {
      services_.present(text, area);
    } else {
      QGuiApplication::clipboard()->setText(text);
      QString shown = text;
      // For the notice, newlines become spaces and anything past 60 characters is cut; a
      // 100-character text shows its first 60 plus an ellipsis.
      shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
      if (shown.size() > kNoticeChars) shown = shown.left(kNoticeChars) + QStringLiteral("…");
      services_.notify(caption, QStringLiteral("已复制识别的文字：%1").arg(shown));
    }
    // Emitted for both purposes, after the text has been presented or copied.
    emit Recognised(text, purpose_);
  } else if (result.status == host::OcrStatus::NoText) {
    // Finding no text gives a notice, not an error; a cancelled run shows nothing.
    services_.notify(caption, RecognitionMessage(result));
  } else if (result.status != host::OcrStatus::Cancelled) {
    services_.report(RecognitionMessage(result));
  }
  // Every outcome, including failures, returns the state to Idle.
  End();
}

void TScreenText::End() {
  // End can run from the overlay's Cancelled signal, so the overlay is deleted later rather than
  // during its own emission.
  if (overlay_) overlay_->deleteLater();
  overlay_ = nullptr;
  state_ = State::Idle;
  emit Ended();
}

TScreenText* InstallScreenText(TMainWindow& window, TActions& actions,
                               TSelectionTranslation& selection) {
  TScreenText::Services services;
  // Captures the selection by reference; screenText is a child of it, so the hook cannot outlive
  // it.
  services.present = [&selection](const QString& text, const QRect& area) {
    // Beside the rectangle, never over the text it shows.
    selection.Popup().PresentBeside(text, std::nullopt, area, host::QueryOrigin::ScreenText);
  };
  QSystemTrayIcon* tray = window.Tray();
  services.notify = [tray](const QString& title, const QString& text) {
    // The tray balloon is used only when the icon is shown and the platform supports messages;
    // otherwise a message box appears.
    if (tray && tray->isVisible() && QSystemTrayIcon::isSystemTrayAvailable() &&
        QSystemTrayIcon::supportsMessages())
      tray->showMessage(title, text, QSystemTrayIcon::Information);
    else
      ShowMessage(nullptr, text);
  };
  auto* screenText = new TScreenText(std::move(services), &selection);

  // In the menu's first group, after 监视剪贴板.
  const auto add = [&](TScreenText::Purpose purpose, const char* name, int rank) {
    actions.Add(screenText,
                {name, TScreenText::Caption(purpose), TMenuPlace{MenuGroup::Window, rank}},
                [screenText, purpose] { screenText->Start(purpose); });
  };
  // Ranks 60 and 70 put the translate action before the copy action within the group.
  add(TScreenText::Purpose::Translate, "actScreenTranslate", 60);
  add(TScreenText::Purpose::CopyText, "actScreenCopy", 70);
  // The global shortcut always starts the Translate purpose.
  QObject::connect(&selection.Shortcuts(), &TGlobalShortcuts::OcrShortcut, screenText,
                   [screenText] { screenText->Start(TScreenText::Purpose::Translate); });
  return screenText;
}

}  // namespace vostra::gui
