/*
 * Collects each query from its start to its entry in the query history. Started opens one pending
 * entry per query kind, Answers replaces its answers, and Finished passes it to KeepInHistory.
 * KeepInHistory records the entry, reports a moved-aside history and announces the change.
 */
#include "host/gui/history/HistoryRecorder.h"

#include <QDebug>
#include <ctime>

#include "host/core/SysCfg.h"
#include "host/gui/history/HistoryWindow.h"
#include "host/gui/base/Messages.h"
#include "host/gui/base/QtText.h"

namespace vostra::gui {

void KeepInHistory(QWidget* owner, const host::HistoryEntry& entry) {
  // Errors are only logged, not shown; Announce runs only when the entry was actually kept, so
  // open history windows reload.
  const host::RecordOutcome outcome = host::RecordQuery(entry, host::SysCfg.SettingsPath);
  if (!outcome.movedAside.empty())
    ShowMessage(owner, QStringLiteral("历史记录已损坏，已移到 %1 保存，并新建了历史记录。")
                           .arg(QPath(outcome.movedAside)));
  // A query is not the place to stop the user for this; the 历史 window says it when opened.
  if (!outcome.error.empty()) qWarning("query history: %s", outcome.error.c_str());
  if (outcome.kept) THistoryEvents::Instance().Announce();
}

void THistoryRecorder::Started(host::QueryKind kind, std::u16string text, int32_t langSrc,
                               int32_t langTar, std::optional<host::QueryOrigin> origin) {
  auto& slot = pending_[static_cast<size_t>(kind)];
  // The query it replaces is kept with what it had.
  if (slot) Finished(kind);
  // Asked is the current time in seconds; a missing origin falls back to the recorder's own.
  slot = host::HistoryEntry{0,
                            kind,
                            std::move(text),
                            langSrc,
                            langTar,
                            static_cast<int64_t>(std::time(nullptr)),
                            origin.value_or(origin_),
                            {}};
}

void THistoryRecorder::Answers(host::QueryKind kind, std::vector<host::HistoryAnswer> answers) {
  // Answers for a kind with no pending entry are dropped.
  if (auto& slot = pending_[static_cast<size_t>(kind)]) slot->Answers = std::move(answers);
}

void THistoryRecorder::Finished(host::QueryKind kind) {
  auto& slot = pending_[static_cast<size_t>(kind)];
  if (!slot) return;
  const host::HistoryEntry entry = std::move(*slot);
  // The slot is emptied before recording, so a repeated Finished does nothing.
  slot.reset();
  KeepInHistory(owner_, entry);
}

}  // namespace vostra::gui
