/*
 * Turns clipboard changes into TextCopied for short text copied by other programs, while the watch
 * is enabled, and drops repeats.
 */
#include "host/gui/popup/ClipboardWatch.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "host/core/SelectionText.h"
#include "host/gui/base/QtText.h"

namespace vostra::gui {
namespace {

constexpr qint64 kSameCopyMs = 1500;

}  // namespace

TClipboardWatch::TClipboardWatch(QObject* parent) : QObject(parent) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  connect(clipboard, &QClipboard::dataChanged, this, [this, clipboard] {
    if (enabled_) Consider(clipboard->mimeData(QClipboard::Clipboard), clipboard->ownsClipboard());
  });
}

void TClipboardWatch::Consider(const QMimeData* data, bool ownedByThisProgram) {
  if (!enabled_ || !data || ownedByThisProgram) return;
  if (data->hasFormat(QString::fromLatin1(kOwnClipboardFormat)) || !data->hasText()) return;
  const QString text = data->text();
  if (!host::WatchedClipboardText(U(text))) return;
  // The same text within 1500 ms counts as one copy: a repeat 1.2 s later is dropped, while one 2
  // s later is raised again.
  if (text == lastText_ && lastTime_.isValid() && lastTime_.elapsed() < kSameCopyMs) return;
  lastText_ = text;
  lastTime_.start();
  emit TextCopied(text);
}

}  // namespace vostra::gui
