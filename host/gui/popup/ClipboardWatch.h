// The clipboard watch: text that another program copies, short enough for a glance, is handed on
// for the popup. Off until switched on (the tray menu's "监视剪贴板").
#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QString>

class QMimeData;

namespace vostra::gui {

// Marks data that the program itself puts on the clipboard.
inline constexpr char kOwnClipboardFormat[] = "application/x-vostradesk-own";

class TClipboardWatch : public QObject {
  Q_OBJECT
 public:
  explicit TClipboardWatch(QObject* parent = nullptr);

  void SetEnabled(bool on) { enabled_ = on; }
  bool Enabled() const { return enabled_; }

  // What the watch does with new clipboard content: raises TextCopied for text of at most
  // 200 characters that the program did not copy itself. Called on every change of the
  // clipboard; public for the tests.
  void Consider(const QMimeData* data, bool ownedByThisProgram);

 signals:
  void TextCopied(const QString& text);

 private:
  bool enabled_ = false;
  // A clipboard manager takes over what a program copied and offers it again: the same text
  // within a moment is the same copy.
  QString lastText_;
  QElapsedTimer lastTime_;
};

}  // namespace vostra::gui
