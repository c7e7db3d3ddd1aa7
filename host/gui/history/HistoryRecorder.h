// What a query view (the main window, the popup) hands to the query history (历史): each query
// of a kind as it starts, its answers as they come, and the query kept once it is complete, or
// with what it had when the next query of its kind replaced it. Nothing is kept while the
// history is switched off. A damaged history that was moved aside is reported.
//
// Typical use (window thread):
//   history_.Started(kind, text, SysCfg.LangSrc, SysCfg.LangTar);     // the query starts
//   history_.Answers(kind, host::HistoryAnswers(bridge.DictResults())); // at every result
//   if (progress.completed) history_.Finished(kind);
#pragma once
#include <QPointer>
#include <QWidget>
#include <array>
#include <optional>

#include "host/records/QueryHistory.h"

namespace vostra::gui {

class THistoryRecorder {
 public:
  THistoryRecorder(QWidget* owner, host::QueryOrigin origin) : owner_(owner), origin_(origin) {}

  void Started(host::QueryKind kind, std::u16string text, int32_t langSrc, int32_t langTar,
               std::optional<host::QueryOrigin> origin = std::nullopt);
  void Answers(host::QueryKind kind, std::vector<host::HistoryAnswer> answers);
  void Finished(host::QueryKind kind);

 private:
  QPointer<QWidget> owner_;
  host::QueryOrigin origin_;
  std::array<std::optional<host::HistoryEntry>, 3> pending_;  // by the kind's value
};

// Keeps one query now; tells `owner` when a damaged history was moved aside.
void KeepInHistory(QWidget* owner, const host::HistoryEntry& entry);

}  // namespace vostra::gui
